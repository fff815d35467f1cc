"""A drawing checked against the report beside it before the two are shown
together: orbilla writes into its drawing every point of the report's
tables, in their order, on the layer of its class, then per curve a chain
of 499 segments along the fitted ellipse. A drawing with other points, in
other classes or with other ellipses (another run's, or edited) is refused
naming the first thing that disagrees.

The drawing is read as the text orbilla writes (pairs of a group code and
a value, POINT and LINE entities), which also reads the complete drawing
mostra makes of it, where the same entities follow a header.

orbilla.dxf is always taken as a run's drawing: with the report beside
it, checked, or with one line saying that there is none to check it
with."""
from __future__ import annotations

import os
from collections.abc import Iterator
from dataclasses import dataclass, field

import numpy as np

from ..core.fault import Fault
from ..core.read_once import read_once
from ..model.family import length_unit, signed_distances
from .printed_rounding import agree, half_unit
from .report import FINAL_DECIMALS, POINT_DECIMALS, Report, read_report
from .report_check import check_report

DRAWING_FILE = "orbilla.dxf"
REPORT_FILE = "orbilla.txt"
DRAWING_DECIMALS = 11    # the drawing's coordinates
SEGMENTS = 499           # of each curve's ellipse
ELLIPSE_LAYER = "elisse"
# Each class's layer, as the report marks it.
CLASS_LAYERS = {"near": "Minore_scarto", "middle": "Scarto", "far": "Maggiore_scarto_doppio"}
# How far a vertex of a chain may lie from the ellipse of the report's
# values: as a part of the drawing's size, and ten times what the rounding
# of the values to their 9 decimals (or 18 digits) can move it, which
# alone counts in a drawing of units near 1e-12. Another run's ellipse
# lies far beyond.
ELLIPSE_TOLERANCE = 1e-7


@dataclass
class DrawnRun:
    """The points of a drawing as (layer, x, y) and the start of each
    segment of its ellipses, in drawing order."""
    points: list[tuple[str, float, float]] = field(default_factory=list)
    chain: list[tuple[float, float]] = field(default_factory=list)


def pairs(path: str) -> Iterator[tuple[str, str]]:
    with open(path, encoding="latin-1", newline=None) as f:
        while True:
            code, value = f.readline(), f.readline()
            if not value:
                return
            yield code.strip(), value.strip()


def read_drawn_run(path: str) -> DrawnRun:
    out = DrawnRun()
    kind, layer, x = "", "", 0.0
    try:
        for code, value in pairs(path):
            if code == "0":
                kind, layer = value, ""
            elif code == "8":
                layer = value
            elif code == "10":
                x = float(value)
            elif code == "20" and kind == "POINT":
                out.points.append((layer, x, float(value)))
            elif code == "20" and kind == "LINE" and layer == ELLIPSE_LAYER:
                out.chain.append((x, float(value)))
    except (OSError, UnicodeDecodeError, ValueError) as e:
        raise Fault(f"'{path}' non e' un disegno di orbilla leggibile") from e
    return out


def first_disagreement(drawn: DrawnRun, rep: Report) -> str | None:
    rows = [(k, p) for k, table in enumerate(rep.points, start=1) for p in table]
    if len(drawn.points) != len(rows):
        return f"ha {len(drawn.points)} punti, il rapporto {len(rows)}"
    for (layer, x, y), (k, p) in zip(drawn.points, rows):
        # Two printings of one 80-bit value, each rounded on its own.
        for mine, theirs in ((x, float(p.x)), (y, float(p.y))):
            if not agree(theirs, POINT_DECIMALS, mine, DRAWING_DECIMALS):
                return (f"il punto {p.number} della curva {k} e' ({x:.6f}, {y:.6f}), nel rapporto "
                        f"({p.x}, {p.y})")
        if layer != CLASS_LAYERS[p.class_name]:
            return (f"il punto {p.number} della curva {k} e' sul layer '{layer}', per il rapporto va sul layer "
                    f"'{CLASS_LAYERS[p.class_name]}'")
    n = len(rep.npt)
    if len(drawn.chain) != SEGMENTS * n:
        return f"ha {len(drawn.chain)} segmenti di ellisse, per le {n} curve del rapporto ne servono {SEGMENTS * n}"
    chains = np.array(drawn.chain, dtype=float).reshape(n, SEGMENTS, 2)
    family = rep.family()
    size = max([abs(family.cx), abs(family.cy), abs(family.c)] + [abs(a) for a in family.a])
    # In the power of two above the drawing's size, exactly, so that a
    # drawing of any size neither overflows nor underflows.
    unit = length_unit(list(chains), family)
    tolerance = (ELLIPSE_TOLERANCE * size + 10 * half_unit(size, FINAL_DECIMALS)) / unit
    # Another run's values may still overflow: a distance that is not a
    # number is not within the tolerance.
    with np.errstate(all="ignore"):
        distances = signed_distances(family.scaled(1 / unit), list(chains / unit))
    for k, d in enumerate(distances, start=1):
        if not np.all(np.abs(d) <= tolerance):
            return f"l'ellisse della curva {k} non e' quella dei valori finali del rapporto"
    return None


@read_once
def check_drawing(path: str, report: str, rep: Report) -> None:
    """Refuses the drawing at `path` when it is not the one of the run
    whose report, at `report`, was read as `rep`."""
    what = first_disagreement(read_drawn_run(path), rep)
    if what is not None:
        raise Fault(f"'{path}': {what}: il disegno non e' della corsa del rapporto '{report}' (e' di un'altra "
                    "corsa o e' stato modificato), e non viene usato")


def report_beside(drawing: str) -> tuple[str, Report]:
    """The path of the report beside `drawing` and the report read, or a
    refusal saying why there is none to read."""
    report = os.path.join(os.path.dirname(drawing), REPORT_FILE)
    if not os.path.isfile(report):
        raise Fault(f"'{report}' non c'e'")
    return report, read_report(report)


def own_run(drawing: str) -> Report | None:
    """The report beside orbilla's own drawing `drawing` (named
    orbilla.dxf), checked whole, with the drawing checked against it: a
    report that disagrees, or a drawing not of its run, is refused. None
    when no report can be read there: the drawing is still shown, but not
    as a run's (unchecked_reason says why). Checked in orbilla's units,
    given in the user's (readers/user_units.py)."""
    try:
        report, rep = report_beside(drawing)
    except Fault:
        return None
    check_report(report, rep)
    check_drawing(drawing, report, rep)
    from .user_units import in_user_units
    return in_user_units(rep, os.path.dirname(drawing))


def unchecked_reason(drawing: str) -> str | None:
    """Why orbilla's own drawing `drawing` was shown without a report to
    check it with, as a warning's text; None for a drawing checked, or one
    of another name."""
    if not is_own_drawing(drawing):
        return None
    try:
        report_beside(drawing)
    except Fault as e:
        return f"'{drawing}' e' mostrato senza confrontarlo con il rapporto della sua corsa: {e}"
    return None


def is_own_drawing(path: str) -> bool:
    """Whether `path` is named as orbilla names its drawing: another
    drawing beside a run (its input, a copy) is drawn as it is."""
    return os.path.basename(path) == DRAWING_FILE
