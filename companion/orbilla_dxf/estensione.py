"""The extents of a drawing and the size of a point symbol in it."""
import math

from ezdxf import bbox

from .forme import CURVE, GRANDE, controllaforma
from .guasto import Difetto, Guasto


def estensione(msp, source):
    """The extents, refused when they are not finite numbers: written into
    a drawing's header as nan or inf no program reads them. The curves are
    checked first, since their extents come from following them."""
    for e in msp.query(" ".join(CURVE)):
        try:
            controllaforma(e)
        except Difetto as d:
            raise Guasto(f"'{source}': una {e.dxftype()} sul layer '{e.dxf.layer}' {d}") from d
    extents = bbox.extents(msp)
    if not extents.has_data:
        raise Guasto(f"'{source}': il disegno non ha entita' da mostrare")
    if not all(math.isfinite(v) and abs(v) <= GRANDE for v in (*extents.extmin, *extents.extmax)):
        raise Guasto(f"'{source}': il disegno ha coordinate non finite (nan o inf) o oltre {GRANDE:g}")
    return extents


def dimpunto(extents):
    """A point symbol 1% of the drawing's larger side: seen at once when the
    whole drawing is in view, small beside the curves' spacing."""
    size = max(extents.size.x, extents.size.y)
    return 0.01 * size if size > 0 else 1.0
