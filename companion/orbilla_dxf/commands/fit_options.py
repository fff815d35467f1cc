"""What one `adatta` is asked to do, as one value: built once from the
command line (or, for many fits, once per input) and handed down whole, so
that a step takes the options it reads from it rather than a long list of
keywords passed on at every level."""
from __future__ import annotations

import argparse
from collections.abc import Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING

from ..core.fault import Fault

if TYPE_CHECKING:
    from ..readers.drawing import Selection
    from ..readers.point_list import Columns

# Runs of orbilla that --scarta makes at most, the first included.
DEFAULT_ROUNDS = 5


@dataclass(frozen=True)
class FitOptions:
    inputs: Sequence[str]
    selection: Selection
    every: int = 1
    columns: Columns | None = None
    curve_column: str | None = None
    folder: str | None = None
    overwrite: bool = False
    program: str | None = None
    discard: bool = False
    discard_curves: bool = False
    rounds: int = DEFAULT_ROUNDS
    # The expected precision of the points: one value or one per curve.
    sigma: Sequence[float] | None = None


def options_of(args: argparse.Namespace) -> FitOptions:
    """What adatta's command line asks for, once checked."""
    from .expected_precision import sigma_values
    from .prepara import selection_of
    if args.discard_curves and not args.discard:
        raise Fault("--scarta-curve vale solo con --scarta")
    if args.rounds < 1:
        raise Fault(f"--giri {args.rounds}: serve almeno un giro")
    return FitOptions(args.inputs, selection_of(args), every=args.every, columns=args.columns,
                      curve_column=args.curve_column, folder=args.folder, overwrite=args.overwrite,
                      program=args.program, discard=args.discard, discard_curves=args.discard_curves,
                      rounds=args.rounds, sigma=sigma_values(args.sigma))
