"""SIGINT, SIGTERM and SIGHUP end a subcommand as one Italian line and the
shell's status for the signal (130, 143, 129), not as a traceback or a
silent death: the handler raises Interrupted, which unwinds through every
`finally` that removes a temporary file, and the command's entry prints
the line. Interrupted is no Exception, so that no handler meant for a
failure takes it for one."""
from __future__ import annotations

import contextlib
import os
import signal
import sys
from collections.abc import Iterator
from dataclasses import dataclass
from types import FrameType
from typing import TextIO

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


@dataclass
class Taken:
    """The first signal raised as Interrupted, and standard error as it
    was then: the stream the command's one line goes to."""
    signum: int | None = None
    stderr: TextIO | None = None


taken = Taken()


def _raise(signum: int, frame: FrameType | None) -> None:
    if taken.signum is None:
        silence_libraries(signum)
    raise Interrupted(signum)


def silence_libraries(signum: int) -> None:
    """From the first signal on, the command ends with its one line alone.
    A library whose work the signal cuts short may print of it (an import
    that failed, a clean-up that failed, a decorator's generated code) or
    swallow it (a weak reference's callback): what it prints goes nowhere,
    and the command's entry takes what comes of it for the interruption."""
    taken.signum, taken.stderr = signum, sys.stderr
    sys.stderr = open(os.devnull, "w")
    sys.unraisablehook = ignore_unraisable


def ignore_unraisable(unraisable: object) -> None:
    """Drops an error that Python cannot raise, from a clean-up."""


def interruption() -> Interrupted | None:
    """The signal taken, if one was: whatever error or end followed it."""
    return Interrupted(taken.signum) if taken.signum is not None else None


def error_stream() -> TextIO | None:
    """Standard error as the user has it, also once libraries are silenced."""
    return taken.stderr if taken.signum is not None else sys.stderr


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
