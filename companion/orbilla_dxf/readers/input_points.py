"""A run's input read back gives the standard errors the points at the
precision of the file rather than the six decimals of the report's tables;
they are taken only when they are the report's, every one rounding to the
report's row, so that a file changed since the run is never used. A file
that cannot hold the report's points by its size or by what it counts is
not parsed at all (readers/input_scan.py). A report taken back to the
user's units gets the input's points taken back with it."""
from __future__ import annotations

import os

import numpy as np

from ..core.fault import Fault
from ..core.progress import progress
from .input_scan import may_hold
from .orbilla_input import read_orbilla_input
from .printed_rounding import agree
from .report import POINT_DECIMALS, Report, coordinates
from .user_units import shifted_text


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
        # Compared as orbilla printed them, in the units it ran in.
        shown = coordinates(rows) if not rep.scale else np.array(
            [(float(shifted_text(p.x, rep.scale)), float(shifted_text(p.y, rep.scale))) for p in rows]).reshape(-1, 2)
        if not all(agree(float(p), POINT_DECIMALS, float(v)) for p, v in zip(shown.flat, xy.flat)):
            return None
        out.append(xy / 10.0 ** rep.scale if rep.scale else xy)
    return out
