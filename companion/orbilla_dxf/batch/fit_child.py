"""The child process of one fit of a batch (`fit_process.run_fit` starts
it): it dies with the process that started it, takes the processors it is
given, reads its FitOptions pickled on standard input and runs adatta's
fit with them, printing and exiting as `orbilla-dxf adatta` does.

Only the standard library is imported before the processors are set: numpy
and orbilla size their threads by the affinity they find when they start."""
from __future__ import annotations

import ctypes
import os
import pickle
import signal
import sys
from collections.abc import Sequence

# prctl's option for the signal a process gets when its parent ends (linux/prctl.h).
PR_SET_PDEATHSIG = 1


def die_with_parent(parent: int) -> None:
    """SIGTERM to this process when the one that started it ends: the
    companion's handler then stops orbilla and leaves the folder as it was.
    A parent gone before the request was made is seen as a new parent."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl")
    if os.getppid() != parent:
        os._exit(128 + signal.SIGTERM)


def main(argv: Sequence[str]) -> None:
    """`argv`: the parent's process id and the processors, comma-separated
    (empty: those inherited)."""
    parent, cpus = argv
    die_with_parent(int(parent))
    if cpus:
        os.sched_setaffinity(0, [int(c) for c in cpus.split(",")])
    from ..core.signals import Interrupted, ignore_late_signals, trap_signals
    trap_signals()
    try:
        options = pickle.load(sys.stdin.buffer)
        import argparse
        from ..commands.adatta import fit_in_folder
        from ..commands.cli import command_status
        args = argparse.Namespace(command="adatta", inputs=list(options.inputs), debug=False)
        status = command_status(lambda: args, lambda _: fit_in_folder(options))
    except Interrupted as e:
        from ..core.signals import error_stream
        stream = error_stream()
        if stream is not None:
            stream.write(e.line + "\n")
        status = e.status
    ignore_late_signals()
    sys.exit(status)
