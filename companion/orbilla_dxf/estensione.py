"""The extents of a drawing and the size of a point symbol in it."""
import numpy as np
from ezdxf import bbox

from .guasto import Guasto


def estensione(msp, source):
    extents = bbox.extents(msp)
    if not extents.has_data:
        raise Guasto(f"'{source}': il disegno non ha entita' da mostrare")
    return extents


def dimpunto(side, points=()):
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
