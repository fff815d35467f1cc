"""Points along a curve that has no vertices of its own (a spline without
fit points, an arc, a circle, an ellipse), and thinning.

A curve is first followed closely by a dense chain of points, then points
are placed on that chain at equal arc length, so that their spacing does not
depend on how the curve is parametrised."""
from __future__ import annotations

import math
from dataclasses import replace
from typing import TYPE_CHECKING, TypeVar

from ezdxf import bbox

from .curve import XY, Curve
from ..core.fault import Defect, Fault
from ..core.limits import MAX_POINTS

if TYPE_CHECKING:
    from .entity_checks import Curved

T = TypeVar("T")

# How far the dense chain may stray from the curve, relative to its size:
# far below any digitising noise. The chain's vertices lie on the curve
# itself (the entity's own flattening, not a Bezier copy of it, which is
# off a circle by 3e-4 of its radius).
FINENESS = 1e-7

# Points placed along one curve at most, whatever thinning follows: a
# million pairs are about 100 MB; a large --dirada must not let a tiny step
# fill the memory before the thinning.
MAX_SAMPLES = 1_000_000


def dense_chain(entity: Curved) -> list[XY]:
    """The dense chain of an entity in world coordinates, as (x, y) pairs."""
    box = bbox.extents([entity])
    if box.extmin is None:
        return []
    size = max(box.size.x, box.size.y)
    if size == 0.0:
        return [(box.extmin.x, box.extmin.y)]
    return [(v.x, v.y) for v in entity.flattening(FINENESS * size)]


def is_closed(pts: list[XY]) -> bool:
    """A chain that ends where it starts, within the chain's own accuracy."""
    if len(pts) < 3:
        return False
    size = max(max(x for x, _ in pts) - min(x for x, _ in pts), max(y for _, y in pts) - min(y for _, y in pts))
    return math.dist(pts[0], pts[-1]) <= 10 * FINENESS * size


def along_chain(pts: list[XY], *, count: int | None = None, step: float | None = None,
                max_count: int | None = None) -> list[XY]:
    """`count` points, or points about `step` apart, at equal arc length
    along the chain `pts`. An open chain gives both of its ends; a closed one
    gives its start once, the points then spread round the whole loop.
    More than `max_count` points are refused before any is placed."""
    if not pts:
        return []
    lengths = [0.0]
    for a, b in zip(pts, pts[1:]):
        lengths.append(lengths[-1] + math.dist(a, b))
    total = lengths[-1]
    if total == 0.0:
        return [pts[0]]
    if not math.isfinite(total):
        raise Defect("e' troppo estesa: la sua lunghezza non e' un numero finito")
    loop = is_closed(pts)
    if step is not None:
        # A tiny step on a long curve asks for more points than any memory
        # holds (or for an endless count): compared before it is rounded.
        ratio = total / step
        if max_count is not None and not ratio <= max_count:
            raise Defect(too_many_points(ratio, total, step, max_count))
        steps = max(1, round(ratio))
        count = steps if loop else steps + 1
    if count is None:
        raise ValueError("along_chain needs a count or a step")
    if max_count is not None and count > max_count:
        raise Defect(too_many_points(count, total, step, max_count))
    steps = count if loop else count - 1
    if steps < 1:
        return [pts[0]]
    out = []
    j = 0
    for i in range(count):
        s = total * i / steps
        while j < len(pts) - 2 and lengths[j + 1] < s:
            j += 1
        seg = lengths[j + 1] - lengths[j]
        t = 0.0 if seg == 0.0 else min(1.0, (s - lengths[j]) / seg)
        (x0, y0), (x1, y1) = pts[j], pts[j + 1]
        out.append((x0 + t * (x1 - x0), y0 + t * (y1 - y0)))
    return out


def too_many_points(count: float, total: float, step: float | None, max_count: int) -> str:
    """Why a curve would get too many points, and what helps; `max_count` is
    above orbilla's limit by the thinning asked for."""
    limit = f"orbilla ne legge al piu' {MAX_POINTS} per curva" + (
        f", {max_count} prima di --dirada" if max_count != MAX_POINTS else "")
    if step is None:
        return f"avrebbe {count} punti con --punti {count}: {limit}"
    many = f"{count:.0f}" if count < 1e12 else f"{count:.2g}"
    return (f"lunga {total:.6g} avrebbe circa {many} punti con --passo {step:g}: {limit}; "
            f"scegliere un --passo di almeno {total / (max_count - 1):.4g}")


def thin_curve(c: Curve, every: int) -> Curve:
    """The curve with every `every`-th point, the first one included, each
    still named where it came from."""
    def kept(values: list[T] | None) -> list[T] | None:
        return None if values is None else values[::every]
    return replace(c, points=c.points[::every], numbers=kept(c.numbers), lines=kept(c.lines),
                   vertices=kept(c.vertices))


def sampling_limit(every: int) -> int:
    """The points a curve may be sampled to when every `every`-th is kept."""
    return min(MAX_POINTS * every, MAX_SAMPLES)


def check_sampling(count: int | None, step: float | None, *, every: int = 1) -> None:
    """The sampling options, before any file is read: `every` is the thinning
    the points go through before orbilla's limit applies."""
    if count is not None and count < 2:
        raise Fault(f"--punti {count}: servono almeno 2 punti per curva")
    if count is not None and count > sampling_limit(every):
        raise Fault(f"--punti {count}: orbilla legge al piu' {MAX_POINTS} punti per curva"
                    + (f" ({sampling_limit(every)} con --dirada {every})" if every > 1 else ""))
    if step is not None and not (step > 0 and math.isfinite(step)):
        raise Fault(f"--passo {step}: il passo deve essere un numero positivo")
