"""The coefficient file orbilla reads instead of asking for the starting
values: the input file's name, the count of values, then the focal
distance, the centre's X and Y, the rotation in degrees (clockwise
positive) and the semi-major axes, one a line, each as orbilla writes a
real in 14 characters with 9 decimals; every line ends in CR LF.

Written for a run from estimated starting values; read back for the
starting values of a run, from its coefficient file when that file is the
run's own, otherwise from the report's echo of them, with five decimals."""
from __future__ import annotations

import math
import os
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from .famiglia import Famiglia
    from .rapporto import Rapporto

SIGNIFICATIVE = 18   # orbilla writes at most 18 significant digits, then zeros


def realeorbilla(value: float, width: int, decimals: int) -> str:
    """A real as orbilla writes it: fixed notation rounded to `decimals`,
    right-aligned in at least `width` characters, digits beyond the 18th
    significant one written as 0, scientific notation from 1e36."""
    if abs(value) >= 1e36:
        return f"{value:{width}.{decimals}e}"
    text = f"{value:.{decimals}f}"
    if sum(ch.isdigit() for ch in text.lstrip("-0.")) > SIGNIFICATIVE:
        digits, exponent = f"{abs(value):.{SIGNIFICATIVE - 1}e}".split("e")
        digits = digits.replace(".", "")
        power = int(exponent)
        # Digit of 10**k for k from the highest down to -decimals.
        whole = "".join(digits[power - k] if 0 <= power - k < SIGNIFICATIVE else "0"
                        for k in range(max(power, 0), -1, -1))
        part = "".join(digits[power - k] if 0 <= power - k < SIGNIFICATIVE else "0"
                       for k in range(-1, -decimals - 1, -1))
        text = ("-" if value < 0 else "") + whole + ("." + part if decimals > 0 else "")
    return text.rjust(width)


def testo(nome: str, famiglia: Famiglia) -> str:
    """The coefficient file of the family for the input named `nome`."""
    values = [famiglia.c, famiglia.cx, famiglia.cy, math.degrees(famiglia.rotazione), *famiglia.a]
    lines = [nome, str(len(values))] + [realeorbilla(v, 14, 9) for v in values]
    return "".join(line + "\r\n" for line in lines)


CHIAVI = ("c", "cx", "cy", "rotation_deg_cw")


def leggicoe(path: str) -> tuple[str, list[float]] | None:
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


def proprio(coe: tuple[str, list[float]], rep: Rapporto) -> bool:
    """Whether the coefficient file is the run's: the same input, a value
    for each parameter, each rounding to the report's echo of it."""
    name, values = coe
    echo = [rep.partenza[k] for k in CHIAVI] + rep.partenza["a"]
    return name == rep.ingresso and len(values) == len(echo) and \
        all(f"{v:.5f}" == f"{e:.5f}" for v, e in zip(values, echo))


def leggipartenza(path: str, rep: Rapporto) -> dict[str, Any]:
    """The starting values as the JSON holds them, with their source."""
    coe = leggicoe(path) if os.path.isfile(path) else None
    if coe is not None and proprio(coe, rep):
        values = coe[1]
        out: dict[str, Any] = dict(zip(CHIAVI, values[:4]))
        out["a"] = values[4:]
        out["source"] = "orbilla.coe"
        return out
    out = {k: rep.partenza[k] for k in CHIAVI}
    out["a"] = list(rep.partenza["a"])
    out["source"] = "orbilla.txt"
    return out
