"""The fits of a batch on this machine: at most `jobs` at once, each in a
child process on processors of its own (`processor_share.share`), forked
by a server that has the libraries loaded (`fit_server`), started
and waited for by a thread each while the main thread takes their ends,
which the caller hears of as they come. On Interrupted (or any failure)
every fit running is stopped cleanly and waited for, those that had not
started are left, and Interrupted goes on."""
from __future__ import annotations

import datetime
import queue
import socket
import threading
import time
from collections.abc import Callable, Sequence

from ..core.signals import Interrupted
from .batch_progress import BatchProgress
from .entries import Entry
from .fit_process import FitOutcome, fit_environment, run_fit
from .fit_server import FitServer
from .processor_share import share
from .summary import FAILED, INTERRUPTED, SUCCEEDED, Done, Timing

# Seconds between two updates of the progress line.
TICK = 0.5


def now() -> str:
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds").replace("+00:00", "Z")


def done_of(outcome: FitOutcome, timing: Timing, *, stopped: bool) -> Done:
    if outcome.status == 0:
        return Done(SUCCEEDED, "", timing)
    return Done(INTERRUPTED if stopped else FAILED, outcome.error, timing)


def run_in_parallel(entries: Sequence[Entry], order: Sequence[int], *, jobs: int, cpus: Sequence[int],
                    finished: Callable[[int, Done], None], progress: BatchProgress) -> None:
    """Runs the entries numbered `order`, in that order; `finished` hears
    of each one's end, in the main thread."""
    stop = threading.Event()
    ends: queue.Queue[tuple[int, Done, list[int]]] = queue.Queue()
    host = socket.gethostname()

    def fit(index: int, given: list[int]) -> None:
        started, clock = now(), time.monotonic()
        try:
            outcome = run_fit(entries[index].options, cpus=given, stop=stop, server=server)
        except Exception as e:   # the child could not even start: that entry fails, not the batch
            outcome = FitOutcome(1, f"orbilla-dxf: errore: impossibile avviare adatta: {e}", "")
        timing = Timing(started, now(), time.monotonic() - clock, host)
        ends.put((index, done_of(outcome, timing, stopped=stop.is_set()), given))

    if not order:
        return
    server = FitServer(fit_environment())
    waiting = list(reversed(order))
    free = list(cpus)
    running: dict[int, threading.Thread] = {}
    done = failed = 0
    try:
        while waiting or running:
            while waiting and len(running) < jobs and free:
                index = waiting.pop()
                given = share(free, min(len(waiting) + 1, jobs - len(running)))
                free = [c for c in free if c not in given]
                running[index] = threading.Thread(target=fit, args=(index, given), daemon=True)
                running[index].start()
            progress.show(done, failed, len(running))
            try:
                index, end, given = ends.get(timeout=TICK)
            except queue.Empty:
                continue
            running.pop(index).join()
            free += given
            done += 1
            failed += end.status == FAILED
            finished(index, end)
    except BaseException:
        # Interrupted, or the summary could not be written: no fit is left running unknown.
        stop.set()
        wind_down(running, ends, finished)
        raise
    finally:
        server.close()


def wind_down(running: dict[int, threading.Thread], ends: queue.Queue[tuple[int, Done, list[int]]],
              finished: Callable[[int, Done], None]) -> None:
    """Waits for every fit told to stop, whatever further signal comes."""
    while running:
        try:
            index, end, _ = ends.get()
        except Interrupted:
            continue
        running.pop(index).join()
        finished(index, end)
