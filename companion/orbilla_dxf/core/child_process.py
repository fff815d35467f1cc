"""A program run to its end even when the companion is interrupted: the
signal that ends the companion is passed on and the program waited for, so
that no orphan is left holding the folder (orbilla keeps its lock to its
end) and a new run there works at once."""
from __future__ import annotations

import contextlib
import subprocess
from collections.abc import Sequence

from .signals import Deferred, Interrupted


def _stop(proc: subprocess.Popen[bytes], signum: int) -> None:
    # A program that still writes would block on a pipe no one reads: closed,
    # its next write fails and it ends.
    for pipe in (proc.stdin, proc.stdout, proc.stderr):
        if pipe is not None:
            with contextlib.suppress(OSError):
                pipe.close()
    while True:
        try:
            proc.send_signal(signum)
            proc.wait()
            return
        except Interrupted as again:
            signum = again.signum


def run_to_end(argv: Sequence[str], *, cwd: str, stdin: bytes) -> subprocess.CompletedProcess[bytes]:
    """Runs `argv` in `cwd` with `stdin` as its input; its standard output
    and error captured. On Interrupted, the program gets the same signal
    and is waited for before Interrupted goes on."""
    # A signal while the program starts would leave it running unknown.
    with Deferred() as deferred:
        proc = subprocess.Popen(list(argv), cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
    try:
        deferred.deliver()
        out, err = proc.communicate(stdin)
    except Interrupted as e:
        _stop(proc, e.signum)
        raise
    return subprocess.CompletedProcess(list(argv), proc.returncode, out, err)
