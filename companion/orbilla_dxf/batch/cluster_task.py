"""What a node of the Dask cluster runs for one job: the inputs laid out
in a private folder of its own, the fit run there through `run_fit` with
the node's orbilla, and the result folder's files sent back as bytes.

The node imports this module by its name, so the worker must be started
with the package importable (`orbilla-dxf nodo` does it). The fit stops,
its orbilla with it, when the client sets the batch's stop event or
drops the task (a cancelled future, a client gone)."""
from __future__ import annotations

import contextlib
import os
import signal
import socket
import tempfile
import threading
import time
from collections.abc import Iterator
from typing import TYPE_CHECKING, Any

from ..core.fault import Fault
from ..core.signals import Interrupted
from .remote_job import RemoteJob, RemoteResult, depth, error_line, package_fingerprint

if TYPE_CHECKING:
    from .fit_process import FitOutcome
    from .fit_server import FitServer

# Seconds between two looks at the stop event: a stop reaches the fit
# within about this long.
POLL_SECONDS = 1.0
NO_PROGRAM = error_line("orbilla non si trova sul nodo di calcolo, ne' nel suo PATH ne' accanto al suo "
                        "orbilla-dxf: installarlo sul nodo")
OTHER_RELEASE = error_line("il nodo di calcolo ha un orbilla-dxf diverso da quello che ha avviato il lotto: "
                           "installare lo stesso su entrambi, e riavviare il nodo")


def fit_remotely(job: RemoteJob, stop_name: str) -> RemoteResult:
    """The task: runs `job` in a private folder and returns its result;
    stops when the event `stop_name` is set."""
    from distributed import Event, get_worker
    from .fit_process import FitOutcome
    from .parallel_fits import now
    from ..core.program import find_program
    started, clock = now(), time.monotonic()
    host = socket.gethostname()

    def result(outcome: FitOutcome, files: dict[str, bytes] | None = None) -> RemoteResult:
        return RemoteResult(job.key, outcome.status, outcome.error, outcome.output, files or {}, host, started,
                            now(), time.monotonic() - clock)

    asked = Event(stop_name)
    if asked.is_set():
        # The batch stopped before this task began: as a fit stopped at its start.
        return result(FitOutcome(128 + signal.SIGTERM, Interrupted(signal.SIGTERM).line, ""))
    if job.release != package_fingerprint():
        return result(FitOutcome(1, OTHER_RELEASE, ""))
    try:
        find_program(None)
    except Fault:
        return result(FitOutcome(1, NO_PROGRAM, ""))
    with private_folder() as root:
        cwd = lay_out(job, root)
        stop = threading.Event()
        with stopped_when_asked(asked, stop), processors.taken(get_worker().state.nthreads) as cpus:
            outcome = fitted(job, cwd, cpus, stop)
        if outcome.status != 0:
            return result(outcome)
        folder = job.options.folder or result_folder(job)
        return result(outcome, folder_files(os.path.join(cwd, folder)))


def fitted(job: RemoteJob, cwd: str, cpus: list[int] | None, stop: threading.Event) -> FitOutcome:
    """The job's fit forked from the worker's server. A server gone (killed
    on its own) refuses to start it: a new one is started for it, and if
    that fails too a fresh Python fits as well, if slower."""
    from .fit_process import run_fit
    for _ in range(2):
        try:
            return run_fit(job.options, cwd=cwd, cpus=cpus, stop=stop, server=node_server.get())
        except OSError:
            node_server.discard()
    return run_fit(job.options, cwd=cwd, cpus=cpus, stop=stop)


class NodeProcessors:
    """The worker's processors shared out among the fits it runs at once
    (one per thread), an even share of its own to each, as a batch shares
    this machine's: orbilla takes as many threads as its set allows, and
    a processor given to a fit of its own does more than one added to
    another's."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.free: set[int] = set()
        self.count = 0

    @contextlib.contextmanager
    def taken(self, threads: int) -> Iterator[list[int] | None]:
        """The processors of one fit while the block runs; None, those of
        the worker, when it has more threads than processors."""
        with self.lock:
            if not self.count:
                self.free = set(os.sched_getaffinity(0))
                self.count = len(self.free)
            share = max(1, self.count // max(1, threads))
            chosen = sorted(self.free)[:share] if len(self.free) >= share else []
            self.free -= set(chosen)
        try:
            yield chosen or None
        finally:
            with self.lock:
                self.free |= set(chosen)


processors = NodeProcessors()


class NodeServer:
    """The worker's fork server, which has the libraries loaded once for
    all its fits (a small one spends some 2 of its 3 s starting Python and
    importing them). Started by a thread of its own that lives as long as
    the worker, since the server dies with the thread that started it:
    so with the worker, and its fits with it."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.server: FitServer | None = None

    def get(self) -> FitServer:
        with self.lock:
            if self.server is None:
                made: list[FitServer] = []
                ready = threading.Event()

                def keep() -> None:
                    from .fit_process import fit_environment
                    from .fit_server import FitServer
                    try:
                        made.append(FitServer(fit_environment()))
                    finally:
                        ready.set()
                    threading.Event().wait()
                threading.Thread(target=keep, name="orbilla-dxf-server", daemon=True).start()
                ready.wait()
                if not made:
                    raise OSError("il processo che avvia le corse non parte")
                self.server = made[0]
            return self.server

    def discard(self) -> None:
        with self.lock:
            self.server = None


node_server = NodeServer()


def result_folder(job: RemoteJob) -> str:
    from ..commands.adatta import result_stem
    return result_stem(job.options.inputs)


@contextlib.contextmanager
def private_folder() -> Iterator[str]:
    """A fresh folder of this task's, in the worker's own space when there
    is one (which Dask clears of a worker that died), removed at the end."""
    from distributed import get_worker
    try:
        space: str | None = get_worker().local_directory
    except ValueError:
        space = None
    with tempfile.TemporaryDirectory(prefix="orbilla-dxf-", dir=space) as root:
        yield root


def lay_out(job: RemoteJob, root: str) -> str:
    """Writes the job's inputs under `root` by their names, around a
    working folder deep enough for a name that climbs out of it; returns
    that folder."""
    cwd = os.path.join(root, *["c"] * depth([i.name for i in job.inputs]))
    os.makedirs(cwd, exist_ok=True)
    for item in job.inputs:
        path = os.path.join(cwd, item.name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "xb") as f:
            f.write(item.data)
        os.utime(path, ns=(item.modified_ns, item.modified_ns))
    return cwd


def folder_files(folder: str) -> dict[str, bytes]:
    """Every file under `folder`, by its path there with '/' between folders."""
    files = {}
    for top, _, names in os.walk(folder):
        for name in sorted(names):
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder).replace(os.sep, "/")] = f.read()
    return files


@contextlib.contextmanager
def stopped_when_asked(asked: Any, stop: threading.Event) -> Iterator[None]:
    """While the block runs, a thread sets `stop` once the client sets the
    event `asked` or no longer wants this task's result."""
    from distributed import get_worker
    from distributed.worker import thread_state
    worker = get_worker()
    key = thread_state.key
    done = threading.Event()

    def watch() -> None:
        while not done.wait(POLL_SECONDS):
            try:
                told = asked.is_set()
            except (OSError, TimeoutError):
                # The scheduler out of reach for now: the worker's own
                # state still says whether the task is wanted.
                told = False
            if told or not wanted(worker, key):
                stop.set()
                return
    watcher = threading.Thread(target=watch, name="orbilla-dxf-stop", daemon=True)
    watcher.start()
    try:
        yield
    finally:
        done.set()
        watcher.join()


def wanted(worker: Any, key: str) -> bool:
    """Whether the worker still runs the task `key` for someone: a future
    cancelled, or released with its client gone, leaves it cancelled."""
    task = worker.state.tasks.get(key)
    return task is not None and task.state not in ("cancelled", "released")
