"""Points along a curve that has no vertices of its own (a spline without
fit points, an arc, a circle, an ellipse), and thinning.

A curve is first followed closely by a dense chain of points, then points
are placed on that chain at equal arc length, so that their spacing does not
depend on how the curve is parametrised."""
from __future__ import annotations

import math
from typing import TYPE_CHECKING

from .curva import Punto
from .guasto import Guasto

if TYPE_CHECKING:
    from ezdxf.entities import DXFGraphic

# How far the dense chain may stray from the curve, relative to its size:
# far below any digitising noise. The chain's vertices lie on the curve
# itself (the entity's own flattening, not a Bezier copy of it, which is
# off a circle by 3e-4 of its radius).
FINEZZA = 1e-7


def catena(entity: DXFGraphic) -> list[Punto]:
    """The dense chain of an entity in world coordinates, as (x, y) pairs."""
    from ezdxf import bbox  # ezdxf only when a drawing is read: it takes a while to load

    box = bbox.extents([entity])
    size = max(box.size.x, box.size.y) if box.has_data else 0.0
    if size == 0.0:
        return [(box.extmin.x, box.extmin.y)] if box.has_data else []
    return [(v.x, v.y) for v in entity.flattening(FINEZZA * size)]


def chiusa(pts: list[Punto]) -> bool:
    """A chain that ends where it starts, within the chain's own accuracy."""
    if len(pts) < 3:
        return False
    size = max(max(x for x, _ in pts) - min(x for x, _ in pts), max(y for _, y in pts) - min(y for _, y in pts))
    return math.dist(pts[0], pts[-1]) <= 10 * FINEZZA * size


def lungo(pts: list[Punto], *, numero: int | None = None, passo: float | None = None) -> list[Punto]:
    """`numero` points, or points about `passo` apart, at equal arc length
    along the chain `pts`. An open chain gives both of its ends; a closed one
    gives its start once, the points then spread round the whole loop."""
    if not pts:
        return []
    lengths = [0.0]
    for a, b in zip(pts, pts[1:]):
        lengths.append(lengths[-1] + math.dist(a, b))
    total = lengths[-1]
    if total == 0.0:
        return [pts[0]]
    loop = chiusa(pts)
    if passo is not None:
        steps = max(1, round(total / passo))
        numero = steps if loop else steps + 1
    steps = numero if loop else numero - 1
    if steps < 1:
        return [pts[0]]
    out = []
    j = 0
    for i in range(numero):
        s = total * i / steps
        while j < len(pts) - 2 and lengths[j + 1] < s:
            j += 1
        seg = lengths[j + 1] - lengths[j]
        t = 0.0 if seg == 0.0 else min(1.0, (s - lengths[j]) / seg)
        (x0, y0), (x1, y1) = pts[j], pts[j + 1]
        out.append((x0 + t * (x1 - x0), y0 + t * (y1 - y0)))
    return out


def dirada(pts: list[Punto], ogni: int) -> list[Punto]:
    """Every `ogni`-th point, the first one included."""
    return pts[::ogni]


def controllacampione(numero: int | None, passo: float | None) -> None:
    if numero is not None and numero < 2:
        raise Guasto(f"--punti {numero}: servono almeno 2 punti per curva")
    if passo is not None and not (passo > 0 and math.isfinite(passo)):
        raise Guasto(f"--passo {passo}: il passo deve essere un numero positivo")
