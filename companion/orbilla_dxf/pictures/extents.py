"""The extents of a drawing and the size of a point symbol in it."""
import math
from collections.abc import Iterable, Sequence

import numpy as np
from ezdxf import bbox
from ezdxf.entities import DXFGraphic, Spline
from ezdxf.layouts import BaseLayout
from ezdxf.math import BoundingBox

from ..readers.entity_checks import WITHOUT_VERTICES, check_entity
from ..core.fault import Defect, Fault

# The largest coordinate drawn: a picture takes differences of two
# coordinates and a few times the drawing's side (the view's margin, the
# scale bar), which stay below a double's 1.8e308 from here down. (Curves
# without vertices are checked against a far smaller bound before they are
# followed.)
LARGEST_DRAWN = 1e306


def through_fit_points(e: DXFGraphic) -> bool:
    """A spline defined by the points it passes through alone, as prepara
    takes it: its control points are worked out from them, so there are
    none of its own to check."""
    return isinstance(e, Spline) and e.fit_point_count() > 0 and e.control_point_count() == 0


def check_entities(entities: Iterable[DXFGraphic], source: str) -> None:
    """Refuses a curve whose numbers could not be followed: its extents, and
    its picture, come from following it."""
    for e in entities:
        if e.dxftype() not in WITHOUT_VERTICES or through_fit_points(e):
            continue
        try:
            check_entity(e)
        except Defect as d:
            raise Fault(f"'{source}': una {e.dxftype()} sul layer '{e.dxf.layer}' {d}") from d


def check_extent_values(values: Iterable[float], source: str) -> None:
    """Refuses extents that are not finite numbers: written into a drawing's
    header as nan or inf, or drawn, no program reads them."""
    if not all(math.isfinite(v) and abs(v) <= LARGEST_DRAWN for v in values):
        raise Fault(f"'{source}': il disegno ha coordinate non finite (nan o inf) o oltre {LARGEST_DRAWN:g}")


def drawing_extents(msp: BaseLayout, source: str) -> BoundingBox:
    """The extents, once the curves and the extents themselves are checked."""
    check_entities(msp, source)
    extents = bbox.extents(msp)
    if extents.extmin is None or extents.extmax is None:
        raise Fault(f"'{source}': il disegno non ha entita' da mostrare")
    check_extent_values((*extents.extmin, *extents.extmax), source)
    return extents


def point_size(side: float, points: Sequence[tuple[float, float]] = ()) -> float:
    """A point symbol 1% of the drawing's larger side `side`, seen at once when the
    whole drawing is in view; but no more than half the usual spacing of
    the points (the median distance between points one after the other in
    the drawing, as orbilla writes a curve's points), so that the symbols
    of dense curves stay apart."""
    symbol = 0.01 * side if side > 0 else 1.0
    xy = np.asarray(points, dtype=float).reshape(-1, 2)
    steps = np.hypot(*np.diff(xy, axis=0).T)
    steps = steps[steps > 0]
    return min(symbol, 0.5 * float(np.median(steps))) if len(steps) else symbol
