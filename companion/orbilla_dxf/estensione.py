"""The extents of a drawing and the size of a point symbol in it."""
from ezdxf import bbox

from .guasto import Guasto


def estensione(msp, source):
    extents = bbox.extents(msp)
    if not extents.has_data:
        raise Guasto(f"'{source}': il disegno non ha entita' da mostrare")
    return extents


def dimpunto(extents):
    """A point symbol 1% of the drawing's larger side: seen at once when the
    whole drawing is in view, small beside the curves' spacing."""
    size = max(extents.size.x, extents.size.y)
    return 0.01 * size if size > 0 else 1.0
