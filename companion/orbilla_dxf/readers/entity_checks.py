"""The numbers that define a curve without vertices of its own (a SPLINE
followed along its control points, an ARC, a CIRCLE, an ELLIPSE), checked
before the curve is followed: a damaged or odd drawing gives a message
instead of an endless or failing computation.

Beyond HUGE the flattening's squared distances overflow (near 1e154) and
its subdivision no longer ends; no drawing of anything measurable comes
near it. A spline needs a degree from 1 to MAX_DEGREE, one more control point
than its degree, as many knots as control points plus degree plus one,
ascending and not all equal, and one positive weight per control point
when it has weights; above MAX_DEGREE following the curve takes minutes."""
import math
from collections.abc import Iterator

from ezdxf.entities import Arc, Circle, DXFGraphic, Ellipse, Spline
from ezdxf.math import Vec3

from ..core.fault import Defect

HUGE = 1e100
MAX_DEGREE = 25
WITHOUT_VERTICES = ("SPLINE", "ARC", "CIRCLE", "ELLIPSE")
# Their entities, which are followed along the curve.
Curved = Spline | Arc | Circle | Ellipse


def entity_numbers(entity: DXFGraphic) -> Iterator[float]:
    """Every number of the entity's own attributes and, for a spline, of its
    control points, knots and weights (fit points are taken as they are)."""
    for value in entity.dxf.all_existing_dxf_attribs().values():
        if isinstance(value, Vec3):
            yield from value
        elif isinstance(value, (int, float)):
            yield value
    if isinstance(entity, Spline):
        for p in entity.control_points:
            yield from p
        yield from entity.knots
        yield from entity.weights


def check_spline(spline: Spline) -> None:
    degree = spline.dxf.degree
    n = spline.control_point_count()
    if not 1 <= degree <= MAX_DEGREE:
        raise Defect(f"ha grado {degree}: il grado di una spline va da 1 a {MAX_DEGREE}")
    if n < degree + 1:
        raise Defect(f"ha {n} punti di controllo: con grado {degree} ne servono almeno {degree + 1}")
    knots = list(spline.knots)
    # Without knots the curve is read with uniform ones.
    if knots and len(knots) != n + degree + 1:
        raise Defect(f"ha {len(knots)} nodi: con {n} punti di controllo e grado {degree} "
                     f"ne servono {n + degree + 1}")
    if any(b < a for a, b in zip(knots, knots[1:])) or (knots and knots[0] == knots[-1]):
        raise Defect("ha nodi non crescenti: il vettore dei nodi deve crescere dal primo all'ultimo")
    weights = list(spline.weights)
    if weights and (len(weights) != n or not all(w > 0 for w in weights)):
        raise Defect(f"ha {len(weights)} pesi per {n} punti di controllo: serve un peso positivo per punto")


def check_entity(entity: DXFGraphic) -> None:
    values = list(entity_numbers(entity))
    if not all(math.isfinite(v) for v in values):
        raise Defect("ha valori non finiti (nan o inf)")
    if any(abs(v) > HUGE for v in values):
        raise Defect(f"ha valori oltre {HUGE:g} in valore assoluto")
    if isinstance(entity, Spline):
        check_spline(entity)
