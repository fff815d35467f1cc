"""A run's input read back gives the standard errors the points at the
precision of the file rather than the six decimals of the report's tables;
they are taken only when they are the report's, every one rounding to the
report's row, so that a file changed since the run is never used. A file
that cannot hold the report's points by its size or by what it counts is
not parsed at all (readers/input_scan.py)."""
from __future__ import annotations

import os

import numpy as np

from ..core.fault import Fault
from ..core.progress import progress
from .input_scan import may_hold
from .orbilla_input import read_orbilla_input
from .printed_rounding import agree
from .report import POINT_DECIMALS, Report, coordinates


def input_points(folder: str, rep: Report) -> list[np.ndarray] | None:
    """The points of each curve as (n, 2) arrays from the input file the
    report `rep` names, or None when it is not there, cannot be read or
    does not hold the report's points."""
    path = os.path.join(folder, rep.input_name)
    if not rep.input_name or not os.path.isfile(path) or not may_hold(path, rep.npt):
        return None
    try:
        with progress(f"lettura di '{path}'"):
            curves, _ = read_orbilla_input(path)
    except Fault:
        return None
    if [len(c.points) for c in curves] != rep.npt:
        return None
    out = []
    for c, rows in zip(curves, rep.points):
        xy = np.array(c.points, dtype=float).reshape(-1, 2)
        shown = coordinates(rows)
        if not all(agree(float(p), POINT_DECIMALS, float(v)) for p, v in zip(shown.flat, xy.flat)):
            return None
        out.append(xy)
    return out
