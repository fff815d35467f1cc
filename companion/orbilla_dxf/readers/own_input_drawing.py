"""The curves of a drawing exactly as writers/orbilla_input.py writes it
(prepara's curve.dxf), scanned as its text: ezdxf would build a document of
every POLYLINE and VERTEX (60,000 of them for the largest input), seconds
for a file whose every line we know. The result is the one ezdxf's reading
gives (readers/drawing.py): the same points, each the double of its text,
the same layers, the same handles ezdxf would number the entities with.

Only a file in that shape is scanned: ASCII, lines ending in CR LF, the
header as the writer makes it without the scale's comment, then POLYLINEs
of one or more vertices with finite coordinates. Anything else (a user's
drawing, one edited by hand, one cut short) is None here and goes to
ezdxf, whose messages and refusals stay the readers' own."""
from __future__ import annotations

import math
import re

from .curve import Curve
from ..core.fault import Fault
from ..core.input_files import read_bytes

HEAD = ["  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1009"]
UNITS = re.compile(r" *-?\d{1,6}")
SECTION_END = ["  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES"]
TAIL = ["  0", "ENDSEC", "  0", "EOF", ""]
# A layer name ezdxf keeps as it is: no space at either end, none of the
# characters a layer name may not hold.
LAYER = re.compile(r"[A-Za-z0-9_$-]([A-Za-z0-9_$ .-]*[A-Za-z0-9_$-])?")
# A coordinate as repr writes a finite double.
COORDINATE = re.compile(r"-?\d+(\.\d+)?(e[+-]\d+)?")
ORIGIN = [" 66", "     1", " 10", "0.0", " 20", "0.0", " 30", "0.0"]


def coordinate(text: str) -> float | None:
    if COORDINATE.fullmatch(text) is None:
        return None
    value = float(text)
    return value if math.isfinite(value) else None


def entities_start(lines: list[str]) -> int | None:
    """Where the first entity's lines begin, after the writer's header."""
    if lines[:len(HEAD)] != HEAD:
        return None
    at = len(HEAD)
    if lines[at:at + 3] == ["  9", "$INSUNITS", " 70"] and UNITS.fullmatch(lines[at + 3]):
        at += 4
    if lines[at:at + len(SECTION_END)] != SECTION_END:
        return None
    return at + len(SECTION_END)


def polyline_at(lines: list[str], at: int) -> tuple[Curve, int] | None:
    """The POLYLINE whose lines begin at `at` and where the next entity begins."""
    if lines[at:at + 3] != ["  0", "POLYLINE", "  8"] or lines[at + 4:at + 12] != ORIGIN:
        return None
    layer = lines[at + 3]
    if LAYER.fullmatch(layer) is None:
        return None
    head = ["  0", "VERTEX", "  8", layer, " 10"]
    points = []
    at += 12
    while lines[at:at + 5] == head:
        x, y = coordinate(lines[at + 5]), coordinate(lines[at + 7])
        if x is None or y is None or lines[at + 6] != " 20" or lines[at + 8:at + 10] != [" 30", "0.0"]:
            return None
        points.append((x, y))
        at += 10
    if not points or lines[at:at + 4] != ["  0", "SEQEND", "  8", layer]:
        return None
    return Curve("POLYLINE", layer, points, entity="POLYLINE", vertices=list(range(1, len(points) + 1))), at + 4


def own_input_curves(path: str) -> list[Curve] | None:
    """The curves of the drawing at `path` when it is in the writer's shape, else None."""
    try:
        data = read_bytes(path)
    except Fault:
        return None
    # Each line is matched whole to a fixed text or to characters of
    # ASCII that hold no line end.
    lines = data.decode("latin-1").split("\r\n")
    at = entities_start(lines)
    curves: list[Curve] = []
    # ezdxf numbers the entities as it loads them, from 1: a POLYLINE, its
    # vertices, its SEQEND, and one handle more per POLYLINE.
    handle = 1
    while at is not None and lines[at:at + 2] == ["  0", "POLYLINE"]:
        found = polyline_at(lines, at)
        if found is None:
            return None
        curve, at = found
        curve.handle = f"{handle:X}"
        handle += len(curve.points) + 3
        curves.append(curve)
    if at is None or not curves or lines[at:] != TAIL:
        return None
    return curves
