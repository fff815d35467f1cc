"""Real runs of orbilla on curves made here: two ellipses of a family at
any unit and any distance from the origin, their points written with
every digit given (full double precision, or exact decimals for ties)."""
import math
import os
import random

from ellipse_model import onellipse
from runs import run

# The family drawn, in units: c, cx, cy, rotation in degrees, and the axes.
C, CX, CY, DEGREES, AXES = 30.0, 120.0, 85.0, 25.0, (50.0, 70.0)


def family_points(n, *, unit=1.0, offset=0.0, noise=0.01, seed=1):
    """Two curves of n points each on the family scaled by `unit` and moved
    by `offset` in X and Y, with uniform noise of `noise` units: each a
    list of (x, y) doubles."""
    rng = random.Random(seed)
    curves = []
    for a in AXES:
        b = math.sqrt(a * a - C * C)
        pts = [onellipse(CX, CY, math.radians(DEGREES), a, b, 0.2 + 2 * math.pi * i / n) for i in range(n)]
        # Scaled after the geometry, so that no square overflows at 1e300.
        curves.append([(offset + (x + rng.uniform(-noise, noise)) * unit,
                        offset + (y + rng.uniform(-noise, noise)) * unit) for x, y in pts])
    return curves


def write_input(path, curves):
    """An R12 drawing of one POLYLINE per curve, each coordinate as the
    text given (a string) or as the double's shortest repr."""
    lines = ["  0", "SECTION", "  2", "ENTITIES"]
    for pts in curves:
        lines += ["  0", "POLYLINE", "  8", "0", " 66", "1"]
        for x, y in pts:
            lines += ["  0", "VERTEX", "  8", "0", " 10", x if isinstance(x, str) else repr(x),
                      " 20", y if isinstance(y, str) else repr(y)]
        lines += ["  0", "SEQEND"]
    lines += ["  0", "ENDSEC", "  0", "EOF"]
    with open(path, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))


def start_answers(*, unit=1.0, offset=0.0):
    """The starting values a little off the family scaled by `unit` and
    moved by `offset`, in the order orbilla asks them, as typed."""
    start = [offset + (CX + 1.2) * unit, offset + (CY - 0.8) * unit, DEGREES + 1, C * 1.05 * unit]
    return [repr(v) for v in start] + [repr(a * unit) for a in AXES]


def fitted_run(orbilla, folder, curves, *, unit=1.0, offset=0.0, start=None):
    """orbilla run in `folder` on `curves`, started at `start` (typed
    answers) or a little off the family (scaled by `unit`, moved by
    `offset`); returns the report's path."""
    write_input(os.path.join(folder, "curve.dxf"), curves)
    answers = start_answers(unit=unit, offset=offset) if start is None else start
    r = run(orbilla, folder, ["curve.dxf", *answers])
    assert r.rc == 0, r.errtext
    return os.path.join(folder, "orbilla.txt")
