"""The extents of a drawing and the size of a point symbol in it."""
from ezdxf import bbox
from ezdxf.layouts import BaseLayout
from ezdxf.math import BoundingBox

from .guasto import Guasto


def estensione(msp: BaseLayout, source: str) -> BoundingBox:
    extents = bbox.extents(msp)
    if not extents.has_data:
        raise Guasto(f"'{source}': il disegno non ha entita' da mostrare")
    return extents


def dimpunto(extents: BoundingBox) -> float:
    """A point symbol 1% of the drawing's larger side: seen at once when the
    whole drawing is in view, small beside the curves' spacing."""
    size = max(extents.size.x, extents.size.y)
    return 0.01 * size if size > 0 else 1.0
