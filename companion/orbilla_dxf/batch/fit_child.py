"""The child process of one fit of a batch: it dies with the process that
started it, takes the processors it is given and runs adatta's fit with
its FitOptions, printing and ending as `orbilla-dxf adatta` does. Started
afresh (`main`, its options pickled on standard input) or forked from a
process with the libraries loaded already (`fit_server`).

Only the standard library is imported before the processors are set: numpy
and orbilla size their threads by the affinity they find when they start."""
from __future__ import annotations

import os
import pickle
import signal
import sys
from collections.abc import Collection, Sequence
from typing import TYPE_CHECKING

from ..core.parent_death import die_with_parent

if TYPE_CHECKING:
    from ..commands.fit_options import FitOptions


def set_processors(cpus: Collection[int] | None) -> None:
    if cpus:
        os.sched_setaffinity(0, cpus)


def fit_status(options: FitOptions) -> int:
    """adatta's fit with `options` in this process: its one line of a
    failure or an interruption printed, its exit status returned."""
    from ..core.signals import Interrupted, error_stream, ignore_late_signals, trap_signals
    trap_signals()
    try:
        import argparse
        from ..commands.adatta import fit_in_folder
        from ..commands.cli import command_status
        args = argparse.Namespace(command="adatta", inputs=list(options.inputs), debug=False)
        status = command_status(lambda: args, lambda _: fit_in_folder(options))
    except Interrupted as e:
        stream = error_stream()
        if stream is not None:
            stream.write(e.line + "\n")
        status = e.status
    ignore_late_signals()
    return status


def main(argv: Sequence[str]) -> None:
    """`argv`: the parent's process id and the processors, comma-separated
    (empty: those inherited)."""
    parent, cpus = argv
    # SIGTERM: the companion's handler stops orbilla and leaves the folder as it was.
    die_with_parent(int(parent), signal.SIGTERM)
    set_processors([int(c) for c in cpus.split(",")] if cpus else None)
    sys.exit(fit_status(pickle.load(sys.stdin.buffer)))
