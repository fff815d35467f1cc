"""SIGINT, SIGTERM and SIGHUP end a subcommand as one Italian line and the
shell's status for the signal (130, 143, 129), not as a traceback or a
silent death: the handler raises Interrupted, which unwinds through every
`finally` that removes a temporary file, and the command's entry prints
the line. Interrupted is no Exception, so that no handler meant for a
failure takes it for one."""
from __future__ import annotations

import contextlib
import signal
from collections.abc import Iterator
from types import FrameType

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Interrupted(BaseException):
    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum

    @property
    def status(self) -> int:
        return 128 + self.signum

    @property
    def line(self) -> str:
        return f"orbilla-dxf: interrotto dal segnale {signal.Signals(self.signum).name}"


def _raise(signum: int, frame: FrameType | None) -> None:
    raise Interrupted(signum)


def trap_signals() -> None:
    """From now on each of SIGNALS raises Interrupted in the main thread;
    one that the caller's parent set to be ignored (nohup) stays ignored."""
    for signum in SIGNALS:
        if signal.getsignal(signum) is not signal.SIG_IGN:
            signal.signal(signum, _raise)


class Deferred:
    """While its block runs, a signal is only noted (the block, starting a
    program, must not be cut where the program runs but is not yet known);
    `deliver` then raises it."""

    def __init__(self) -> None:
        self.signum: int | None = None
        self.previous: dict[int, object] = {}

    def _note(self, signum: int, frame: FrameType | None) -> None:
        self.signum = self.signum or signum

    def __enter__(self) -> Deferred:
        for signum in SIGNALS:
            if signal.getsignal(signum) is _raise:
                self.previous[signum] = signal.signal(signum, self._note)
        return self

    def __exit__(self, *exc: object) -> None:
        for signum in self.previous:
            signal.signal(signum, _raise)

    def deliver(self) -> None:
        if self.signum is not None:
            raise Interrupted(self.signum)


def ignore_late_signals() -> None:
    """From now on SIGNALS wait, and are dropped at exit: once the command
    is done they can no longer change how it ended (at its very end
    Python would otherwise let one kill it with the system's default)."""
    signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)


@contextlib.contextmanager
def signals_held() -> Iterator[None]:
    """Delivers none of SIGNALS while the block runs (the moves that put
    finished files in place), then any that came: a folder is either as it
    was or holds every new file."""
    previous = signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, previous)
