"""Whether the first column of a point list numbers its points, as a
surveyor's list does (`Punto;Est;Nord;Quota`, with or without a header):
integers that mostly increase. Without a header naming X and Y such a
column must not be fitted as X.

The first column is taken as the points' numbers, and the next two as X
and Y, only when nothing else fits it: its integers rise in nine steps in
ten, by a median step of at most MAX_STEP (numbers run on; coordinates
along a curve step by what the curve spans), the next two columns vary
and at least one of them is written with decimals (coordinates carry
their millimetres, numbers do not). A column that rises as numbers do
but fails the rest could be either: the list is refused with the columns
seen and the --colonne that would take each reading."""
from __future__ import annotations

import re
import statistics

INTEGER = re.compile(r"^[+-]?\d+$")
# The largest median step of numbers that run on: 1 for each point, 10
# where a surveyor numbers in tens to leave room.
MAX_STEP = 10
RISING_SHARE = 0.9
# A column of numbers needs steps to show it rises.
LEAST_ROWS = 3


def _text(field: str) -> str:
    return field.strip().strip('"').strip()


def rises_as_numbers(fields: list[str]) -> bool:
    """Integers rising from one to the next in nine steps in ten."""
    texts = [_text(f) for f in fields]
    if len(texts) < LEAST_ROWS or not all(INTEGER.match(t) for t in texts):
        return False
    values = [int(t) for t in texts]
    rising = sum(b > a for a, b in zip(values, values[1:]))
    return rising >= RISING_SHARE * (len(values) - 1)


def numbering_doubt(first: list[str], second: list[str], third: list[str]) -> str | None:
    """Why the first column, rising as numbers do, may be X after all,
    said in Italian; None when it numbers the points and the second and
    third hold X and Y."""
    values = [int(_text(f)) for f in first]
    step = statistics.median(b - a for a, b in zip(values, values[1:]))
    if step > MAX_STEP:
        return f"sale a passi di {step:g}, piu' di quanto salgono i numeri dei punti"
    if not any("." in t or "," in t for t in map(_text, second + third)):
        return "anche le colonne 2 e 3 sono di numeri interi"
    for k, column in ((2, second), (3, third)):
        if len({_text(t) for t in column}) == 1:
            return f"la colonna {k} ha lo stesso valore in ogni riga e non e' una coordinata"
    return None
