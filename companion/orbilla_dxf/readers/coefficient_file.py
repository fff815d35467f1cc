"""A run's starting values read back, from its coefficient file (the
input file's name, the count of values, then one value a line) when that
file is the run's own, otherwise from the report's echo of them, with five
decimals."""
from __future__ import annotations

import os
from typing import Any

from .printed_rounding import agree
from .report import START_DECIMALS, Report

SHARED_KEYS = ("c", "cx", "cy", "rotation_deg_cw")
COE_DECIMALS = 9   # of orbilla.coe's values


def read_coefficient_file(path: str) -> tuple[str, list[float]] | None:
    """The name and the values of a coefficient file, or None when it is
    missing or not one. As orbilla reads it: a name, a count, then one
    value per line with whatever follows it on the line skipped."""
    try:
        with open(path, "rb") as f:
            lines = f.read().decode("latin-1").split("\r\n")
        count = int(lines[1].split()[0])
        values = [float(line.split()[0]) for line in lines[2:2 + count]]
    except (OSError, IndexError, ValueError):
        return None
    return (lines[0], values) if len(values) == count else None


def is_runs_own(coe: tuple[str, list[float]], rep: Report) -> bool:
    """Whether the coefficient file is the run's: the same input, a value
    for each parameter, each of the same value as the report's echo of it
    (orbilla prints the one with 9 decimals, the other with 5, each rounded
    from its own 80-bit value, so that a double's rounding may tell them
    apart where orbilla's did not)."""
    name, values = coe
    echo = [rep.start[k] for k in SHARED_KEYS] + rep.start["a"]
    return name == rep.input_name and len(values) == len(echo) and \
        all(agree(v, COE_DECIMALS, e, START_DECIMALS) for v, e in zip(values, echo))


def read_start_values(path: str, rep: Report) -> dict[str, Any]:
    """The starting values as the JSON holds them, with their source."""
    coe = read_coefficient_file(path) if os.path.isfile(path) else None
    if coe is not None and is_runs_own(coe, rep):
        values = coe[1]
        out: dict[str, Any] = dict(zip(SHARED_KEYS, values[:4]))
        out["a"] = values[4:]
        out["source"] = "orbilla.coe"
        return out
    out = {k: rep.start[k] for k in SHARED_KEYS}
    out["a"] = list(rep.start["a"])
    out["source"] = "orbilla.txt"
    return out
