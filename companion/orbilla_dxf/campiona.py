"""Points along a curve that has no vertices of its own (a spline without
fit points, an arc, a circle, an ellipse), and thinning.

A curve is first followed closely by a dense chain of points, then points
are placed on that chain at equal arc length, so that their spacing does not
depend on how the curve is parametrised."""
from __future__ import annotations

import math
from typing import TYPE_CHECKING

from ezdxf import bbox

from .curva import XY
from .guasto import Difetto, Guasto
from .limiti import MAXPT

if TYPE_CHECKING:
    from ezdxf.entities import DXFGraphic

# How far the dense chain may stray from the curve, relative to its size:
# far below any digitising noise. The chain's vertices lie on the curve
# itself (the entity's own flattening, not a Bezier copy of it, which is
# off a circle by 3e-4 of its radius).
FINEZZA = 1e-7

# Points placed along one curve at most, whatever thinning follows: a
# million pairs are about 100 MB; a large --dirada must not let a tiny step
# fill the memory before the thinning.
CAMPIONIMAX = 1_000_000


def catena(entity: DXFGraphic) -> list[XY]:
    """The dense chain of an entity in world coordinates, as (x, y) pairs."""
    box = bbox.extents([entity])
    size = max(box.size.x, box.size.y) if box.has_data else 0.0
    if size == 0.0:
        return [(box.extmin.x, box.extmin.y)] if box.has_data else []
    return [(v.x, v.y) for v in entity.flattening(FINEZZA * size)]


def chiusa(pts: list[XY]) -> bool:
    """A chain that ends where it starts, within the chain's own accuracy."""
    if len(pts) < 3:
        return False
    size = max(max(x for x, _ in pts) - min(x for x, _ in pts), max(y for _, y in pts) - min(y for _, y in pts))
    return math.dist(pts[0], pts[-1]) <= 10 * FINEZZA * size


def lungo(pts: list[XY], *, numero: int | None = None, passo: float | None = None,
          massimo: int | None = None) -> list[XY]:
    """`numero` points, or points about `passo` apart, at equal arc length
    along the chain `pts`. An open chain gives both of its ends; a closed one
    gives its start once, the points then spread round the whole loop.
    More than `massimo` points are refused before any is placed."""
    if not pts:
        return []
    lengths = [0.0]
    for a, b in zip(pts, pts[1:]):
        lengths.append(lengths[-1] + math.dist(a, b))
    total = lengths[-1]
    if total == 0.0:
        return [pts[0]]
    if not math.isfinite(total):
        raise Difetto("e' troppo estesa: la sua lunghezza non e' un numero finito")
    loop = chiusa(pts)
    limit = math.inf if massimo is None else massimo
    if passo is not None:
        # A tiny step on a long curve asks for more points than any memory
        # holds (or for an endless count): compared before it is rounded.
        steps = total / passo
        if not steps <= limit:
            raise Difetto(troppi(steps, total, passo, massimo))
        steps = max(1, round(steps))
        numero = steps if loop else steps + 1
    if numero > limit:
        raise Difetto(troppi(numero, total, passo, massimo))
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


def troppi(count: float, total: float, passo: float | None, massimo: int | None) -> str:
    """Why a curve would get too many points, and what helps; `massimo` is
    above orbilla's limit by the thinning asked for."""
    limit = f"orbilla ne legge al piu' {MAXPT} per curva" + (
        f", {massimo} prima di --dirada" if massimo != MAXPT else "")
    if passo is None:
        return f"avrebbe {count} punti con --punti {count}: {limit}"
    many = f"{count:.0f}" if count < 1e12 else f"{count:.2g}"
    return (f"lunga {total:.6g} avrebbe circa {many} punti con --passo {passo:g}: {limit}; "
            f"scegliere un --passo di almeno {total / (massimo - 1):.4g}")


def dirada(pts: list[XY], ogni: int) -> list[XY]:
    """Every `ogni`-th point, the first one included."""
    return pts[::ogni]


def massimo(ogni: int) -> int:
    """The points a curve may be sampled to when every `ogni`-th is kept."""
    return min(MAXPT * ogni, CAMPIONIMAX)


def controllacampione(numero: int | None, passo: float | None, *, ogni: int = 1) -> None:
    """The sampling options, before any file is read: `ogni` is the thinning
    the points go through before orbilla's limit applies."""
    if numero is not None and numero < 2:
        raise Guasto(f"--punti {numero}: servono almeno 2 punti per curva")
    if numero is not None and numero > massimo(ogni):
        raise Guasto(f"--punti {numero}: orbilla legge al piu' {MAXPT} punti per curva"
                     + (f" ({massimo(ogni)} con --dirada {ogni})" if ogni > 1 else ""))
    if passo is not None and not (passo > 0 and math.isfinite(passo)):
        raise Guasto(f"--passo {passo}: il passo deve essere un numero positivo")
