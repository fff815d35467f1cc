"""Independent steps at once, each in a process forked from the companion
once the work they share is done, so that they start with everything it
read and worked out (matplotlib and the GIL leave threads little to share
out). A step's result or its failure comes back through a pipe: a Fault
as the same Fault, with its status.

No step outlives the block that started it: on leaving it, for a failure
or a signal, every step still running is killed and waited for. A step
ends at a signal as any program does: one that SIGINT, SIGTERM or SIGHUP
ended stops the command as that signal would (its one line, its status),
one killed otherwise is a Fault that says so."""
from __future__ import annotations

import contextlib
import os
import pickle
import signal
import sys
from collections.abc import Callable
from dataclasses import dataclass
from types import TracebackType
from typing import Any

from .fault import Fault
from .parent_death import die_with_parent
from .signals import SIGNALS, Deferred, Interrupted


@dataclass
class _Child:
    pid: int
    pipe: int           # read end of its result, -1 once read
    what: str           # what it makes, for a refusal
    done: bool = False  # waited for
    outcome: bytes = b""   # its result or failure, pickled; none if it was killed
    status: int = 0


class ForkedSteps:
    """`start` forks a step, `results` waits for every step started and
    gives their results in order, or raises the first failure in that
    order; no step is left running past the `with` block."""

    def __init__(self) -> None:
        self._children: list[_Child] = []

    def __enter__(self) -> ForkedSteps:
        return self

    def __exit__(self, kind: type[BaseException] | None, value: BaseException | None,
                 tb: TracebackType | None) -> None:
        for child in self._children:
            if not child.done:
                _kill(child)

    def start(self, what: str, step: Callable[[], Any]) -> None:
        """Runs `step` in a process of its own; `what` names what it makes."""
        read, write = os.pipe()
        # A signal between the fork and the record would leave a step unknown.
        with Deferred() as deferred:
            parent = os.getpid()
            pid = os.fork()
            if pid == 0:
                os.close(read)
                _run_child(step, write, parent)
            os.close(write)
            self._children.append(_Child(pid, read, what))
        deferred.deliver()

    def results(self) -> list[Any]:
        for child in self._children:
            if not child.done:
                child.outcome = _read_all(child.pipe)
                os.close(child.pipe)
                child.pipe = -1
                _, child.status = os.waitpid(child.pid, 0)
                child.done = True
        results = []
        for child in self._children:
            if not child.outcome:
                # Stopped as the command is (Ctrl-C, SIGTERM, SIGHUP): the command stops.
                if os.WIFSIGNALED(child.status) and os.WTERMSIG(child.status) in SIGNALS:
                    raise Interrupted(os.WTERMSIG(child.status))
                raise Fault(f"{child.what}: il processo che lo scriveva si e' fermato ({_ending(child.status)})")
            kind, *content = pickle.loads(child.outcome)
            if kind == "fault":
                raise Fault(content[0], status=content[1])
            if kind == "error":
                raise content[0]
            results.append(content[0])
        return results


def _run_child(step: Callable[[], Any], write: int, parent: int) -> None:
    """The step in the child: its outcome written to `write`, then the
    child ends without running anything of its parent's (no exit handlers,
    no flush of buffers the parent will flush)."""
    for signum in SIGNALS:
        if signal.getsignal(signum) is not signal.SIG_IGN:
            signal.signal(signum, signal.SIG_DFL)
    _end_with(parent)
    status = 0
    try:
        try:
            outcome: tuple[Any, ...] = ("ok", step())
        except Fault as e:
            outcome = ("fault", str(e), e.status)
        except Exception as e:
            outcome = ("error", e)
        try:
            data = pickle.dumps(outcome)
            pickle.loads(data)
        except Exception:
            # An error that does not come back whole is an unexpected one.
            data = pickle.dumps(("error", RuntimeError(repr(outcome[-1]))))
        with os.fdopen(write, "wb") as f:
            f.write(data)
        sys.stderr.flush()
    except BaseException:
        status = 1
    finally:
        os._exit(status)


def _end_with(parent: int) -> None:
    """Has the system kill this process when its parent ends, even by a
    signal no handler sees (SIGKILL): no step writes on into a folder
    whose run is over. Where the system cannot, the parent's own killing
    is all there is."""
    with contextlib.suppress(OSError, AttributeError):
        die_with_parent(parent, signal.SIGKILL)


def _read_all(fd: int) -> bytes:
    chunks: list[bytes] = []
    while True:
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def _kill(child: _Child) -> None:
    os.kill(child.pid, signal.SIGKILL)
    if child.pipe >= 0:
        os.close(child.pipe)
    while True:
        try:
            os.waitpid(child.pid, 0)
            break
        except ChildProcessError:
            break
        except BaseException:
            # A second signal while waiting: the child is still reaped.
            continue
    child.done = True


def _ending(status: int) -> str:
    if os.WIFSIGNALED(status):
        return f"segnale {signal.Signals(os.WTERMSIG(status)).name}"
    return f"stato d'uscita {os.waitstatus_to_exitcode(status)}"
