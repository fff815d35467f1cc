"""One adatta of a batch in a process of its own: its own session (a
signal to the batch reaches it only through the batch, which stops it
cleanly), its own processors (orbilla takes as many threads as its
affinity allows) and its death tied to the batch's, so that no orbilla
outlives the command that asked for it."""
from __future__ import annotations

import contextlib
import os
import pickle
import signal
import subprocess
import sys
import threading
from collections.abc import Collection
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Protocol

from ..core.signals import Deferred, Interrupted

if TYPE_CHECKING:
    from ..commands.fit_options import FitOptions
    from .fit_server import FitServer

# Seconds a fit told to stop has to leave its folder as it was, before it is killed.
GRACE = 20.0
# Seconds between two looks at the stop event.
POLL = 0.1

ERROR_PREFIX = "orbilla-dxf: "

# The package is found where this module was found, from the source tree or
# from PREFIX/share/orbilla alike: the child is told where.
PACKAGE = __name__.split(".")[0]
PACKAGE_BASE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BOOT = (f"import sys; sys.path.insert(0, sys.argv[1]); "
        f"from {PACKAGE}.batch.fit_child import main; main(sys.argv[2:])")


class Child(Protocol):
    """A fit's process as a subprocess's Popen or the fork server's ForkedFit gives it."""
    pid: int
    returncode: Any

    def send_signal(self, signum: int) -> None: ...

    def communicate(self, input: Any = None, timeout: float | None = None) -> tuple[Any, Any]: ...


def fit_environment() -> dict[str, str]:
    """The environment of a fit: numpy's linear algebra on one thread, so
    that a fit's numbers are the same whatever processors it is given
    (orbilla's own threads do not change them) and a small fit does not
    start threads it cannot use."""
    return dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", MKL_NUM_THREADS="1")


@dataclass(frozen=True)
class FitOutcome:
    # 0: the run's results are in place; otherwise adatta's exit status
    # (a Fault's status, 128+N for a signal).
    status: int
    error: str       # the one error line adatta printed ('' on success)
    output: str      # what adatta said on standard output (its summary)


def run_fit(options: FitOptions, *, cwd: str | None = None, cpus: Collection[int] | None = None,
            stop: threading.Event | None = None, server: FitServer | None = None) -> FitOutcome:
    """adatta with `options` in a child process working in `cwd`, on the
    processors `cpus` (None: this process's), waited for: a fresh Python,
    or forked by `server`, which has the libraries loaded already. Once
    `stop` is set the child is stopped and its outcome, an interruption,
    returned; on Interrupted the child is stopped and Interrupted goes on."""
    # Signals are taken by the main thread alone: only there can one come
    # while the child starts, and be held until it is known.
    holding: contextlib.AbstractContextManager[Deferred] = contextlib.nullcontext(Deferred())
    if threading.current_thread() is threading.main_thread():
        holding = Deferred()
    with holding as deferred:
        proc = started(options, cwd, cpus) if server is None else server.start(options, cwd=cwd, cpus=cpus)
    data = pickle.dumps(options) if server is None else None
    try:
        deferred.deliver()
        out, err = waited(proc, data, stop)
    except Interrupted:
        stopped(proc)
        raise
    return outcome(proc.returncode, out, err)


def started(options: FitOptions, cwd: str | None, cpus: Collection[int] | None) -> Child:
    """A fresh Python for the fit, in a session of its own."""
    argv = [sys.executable, "-B", "-c", BOOT, PACKAGE_BASE, str(os.getpid()),
            ",".join(str(c) for c in sorted(cpus)) if cpus is not None else ""]
    return subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True, env=fit_environment())


def waited(proc: Child, data: bytes | None, stop: threading.Event | None) -> tuple[bytes, bytes]:
    """The child's standard output and error once it ended, its input
    given; stopped when `stop` is set."""
    given = data
    while True:
        try:
            return proc.communicate(given, timeout=POLL)
        except subprocess.TimeoutExpired:
            # Retried, communicate goes on with what it had; its input is given once.
            given = None
            if stop is not None and stop.is_set():
                return stopped(proc)


def stopped(proc: Child) -> tuple[bytes, bytes]:
    """SIGTERM to the child, which passes it to orbilla and leaves its
    folder as it was; after GRACE seconds SIGKILL to its whole process
    group. Returns what it wrote; a signal meanwhile does not cut the wait."""
    with contextlib.suppress(ProcessLookupError):
        proc.send_signal(signal.SIGTERM)
    killed = False
    while True:
        try:
            return proc.communicate(timeout=None if killed else GRACE)
        except subprocess.TimeoutExpired:
            # The leader is not yet waited for, so the group's id is still its own.
            with contextlib.suppress(ProcessLookupError):
                os.killpg(proc.pid, signal.SIGKILL)
            killed = True
        except Interrupted:
            pass


def outcome(returncode: int, out: bytes, err: bytes) -> FitOutcome:
    """The child's exit as adatta's: a signal as the shell's 128+N, the
    error line the last it wrote (adatta prints it last, and no warning
    after a failure)."""
    status = 128 - returncode if returncode < 0 else returncode
    output = out.decode("utf-8", "replace")
    if status == 0:
        return FitOutcome(0, "", output)
    lines = [line for line in err.decode("utf-8", "replace").splitlines() if line.startswith(ERROR_PREFIX)]
    if lines:
        error = lines[-1]
    elif status > 128:
        error = Interrupted(status - 128).line
    else:
        error = f"{ERROR_PREFIX}errore: adatta si e' fermato con lo stato {status}"
    return FitOutcome(status, error, output)
