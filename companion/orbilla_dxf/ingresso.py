"""The points of the input a report names, at the precision of the input
file rather than the six decimals of the report's tables.

The file is read as orbilla reads it: a name ending in a lower-case t is a
plain point list (a count, then one X Y pair a line), any other a drawing
whose POLYLINEs after the start of the ENTITIES section are the curves and
their VERTEXes the points. The points are taken only when they are the
report's, every one rounding to the report's row, so that a file changed
since the run (or read otherwise than orbilla read it) is never used."""
import os

import numpy as np

# Half a unit in the last of the report's six decimals, and room for the
# rounding of the value itself.
SCARTO = 5e-7


def elenco(lines):
    """A count (with whatever remark after it), then X and Y first on each
    line that holds something."""
    count = int(lines[0].split()[0])
    rows = [line.split() for line in lines[1:] if line.split()]
    return [[(float(r[0]), float(r[1])) for r in rows[:count]]]


def disegno(lines):
    curves, entity, x = [], None, None
    started = False
    for code, value in zip(lines[0::2], lines[1::2]):
        code, value = code.strip(), value.strip()
        if value == "ENTITIES":
            started = True
        if not started:
            continue
        if code == "0":
            entity = value
            if value == "POLYLINE":
                curves.append([])
        elif entity == "VERTEX" and curves and code == "10":
            x = float(value)
        elif entity == "VERTEX" and curves and code == "20":
            curves[-1].append((x, float(value)))
    return curves


def leggi(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    lines = text.replace("\r\n", "\r").replace("\n", "\r").split("\r")
    return elenco(lines) if path.endswith("t") else disegno(lines)


def puntiingresso(folder, rep):
    """The points of each curve as (n, 2) arrays from the input file, or
    None when it is not there or does not hold the report's points."""
    path = os.path.join(folder, rep.ingresso)
    if not rep.ingresso or not os.path.isfile(path):
        return None
    try:
        curves = leggi(path)
    except (OSError, ValueError, IndexError):
        return None
    if [len(c) for c in curves] != rep.npt:
        return None
    out = []
    for pts, rows in zip(curves, rep.punti):
        xy = np.array(pts, dtype=float).reshape(-1, 2)
        shown = np.array([(float(p.x), float(p.y)) for p in rows], dtype=float).reshape(-1, 2)
        if not np.all(np.abs(xy - shown) <= SCARTO + 1e-15 * np.abs(xy)):
            return None
        out.append(xy)
    return out
