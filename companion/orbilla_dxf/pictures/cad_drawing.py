"""`orbilla-dxf mostra orbilla.dxf OUTPUT.dxf`: the drawing orbilla wrote,
made complete for CAD programs.

orbilla.dxf holds only entities: no header, no layer table. Opened as it
is, a CAD program knows neither where the drawing lies nor how to show its
points, which are dots of no size. The complete drawing (DXF 2000) keeps
every entity as it is (type, layer, colour, coordinates) and adds:
- a HEADER with the unit of the drawing the run read ($INSUNITS), the
  extents and the limits, a point display mode ($PDMODE
  34, a cross in a circle) and an absolute point size ($PDSIZE, in drawing
  units, from the points' spacing), and the active model-space view on the extents;
- a LAYER table with each layer's colour, the colour of its first entity;
  the layers holding points get a heavy line weight, so that a program
  that draws a point as a dot of its pen's width still shows it;
- a page (A4, turned to the drawing's shape) with a print scale and a paper
  origin ($PSVPSCALE, $PINSBASE) that put the extents in its middle with
  a margin, for a program that prints model space by them.

The page is in the drawing's own unit, as paper space is: its limits
($PLIMMIN, $PLIMMAX), scale and origin are the A4 sheet's millimetres
turned into that unit, so that a drawing in metres prints on A4 and not on
a sheet of 297 m by 210 m. A program that draws a point as a dot of its
pen takes the line weight at the model's scale, like a length drawn; so
the point layers' 2 mm weight is made lighter where its dot would print
larger than 3 mm (a drawing in micrometres would print as one blot).

Each curve's ellipse, a chain of 499 LINEs in orbilla.dxf, becomes one true
ELLIPSE of the report's values in its place, on the same layer and in the
same colour, which a CAD program snaps to, measures and offsets. Only a
run's own drawing, checked against its report, has values to take; any
other keeps its chains as they are, and the caller is told why."""
from __future__ import annotations

import collections
import io
from collections.abc import Iterable, Iterator
from dataclasses import dataclass
from typing import TYPE_CHECKING

import ezdxf
from ezdxf.layouts import BaseLayout, Paperspace
from ezdxf.math import BoundingBox

from ..readers.user_units import drawing_in_user_units
from ..readers.drawing_check import ELLIPSE_LAYER, SEGMENTS, is_own_drawing, own_run
from ..readers.run_units import unit_beside
from .layer_colour import entity_colour
from .extents import point_size, drawing_extents
from ..core.atomic_write import write_atomically
from ..core.progress import progress
from .dxf_ellipse import add_ellipse

if TYPE_CHECKING:
    from ezdxf.entities import DXFGraphic

PAGE = (297.0, 210.0)   # A4 landscape, mm
MARGIN = 10.0            # mm on every side
POINT_DOT = 3.0          # mm on paper: the largest dot a point's line weight prints
PDMODE = 34

# The line weights a drawing may hold, 1/100 mm, up to the 2 mm the point
# layers carry unless their dots would print larger than POINT_DOT.
LINEWEIGHTS = (0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40, 50, 53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200)

# Millimetres per unit, by $INSUNITS code. No unit, and a code the CAD
# programs that print by these values do not define (21 to 24, the US
# survey units), are printed as millimetres.
MILLIMETRES = {1: 25.4, 2: 304.8, 3: 1609344.0, 4: 1.0, 5: 10.0, 6: 1000.0, 7: 1e6, 8: 2.54e-5, 9: 0.0254,
               10: 914.4, 11: 1e-7, 12: 1e-6, 13: 1e-3, 14: 100.0, 15: 1e4, 16: 1e5, 17: 1e12,
               18: 1.495978707e14, 19: 9.4607304725808e18, 20: 3.0856775814913673e19}

Layer = tuple[str, int, bool]   # a layer's name, its colour and whether it holds points


@dataclass(frozen=True)
class PageLayout:
    """The sheet (width, height) in mm, the same in the drawing's unit
    (the page's limits), and where the drawing lies on it: paper = scale *
    model + origin, in the drawing's unit."""
    sheet: tuple[float, float]
    limits: tuple[float, float]
    scale: float
    origin: tuple[float, float, float]


def page_layout(extents: BoundingBox, units: int) -> PageLayout:
    """The extents centred within the margins of an A4 sheet turned to
    their shape, in the unit of `units` ($INSUNITS)."""
    w, h = PAGE if extents.size.x >= extents.size.y else PAGE[::-1]
    fits = [(room - 2 * MARGIN) / side for room, side in ((w, extents.size.x), (h, extents.size.y)) if side > 0]
    scale = min(fits) if fits else 1.0   # mm of paper per unit
    centre = extents.center
    mm = MILLIMETRES.get(units, 1.0)
    return PageLayout((w, h), (w / mm, h / mm), scale / mm,
                      ((w / 2 - scale * centre.x) / mm, (h / 2 - scale * centre.y) / mm, 0.0))


def point_lineweight(page: PageLayout) -> int:
    """The heaviest weight whose dot, its width taken in mm of the model
    and printed at the page's scale, is no larger than POINT_DOT."""
    wanted = 100 * POINT_DOT / page.scale
    return max((w for w in LINEWEIGHTS if w <= wanted), default=0)


def layer_colours(msp: BaseLayout) -> list[Layer]:
    """Each layer's colour (that of its first entity) and whether it holds
    points, in the order the layers first appear."""
    colour = {}
    points: collections.Counter[str] = collections.Counter()
    for e in msp:
        layer = e.dxf.layer
        if layer not in colour:
            colour[layer] = entity_colour(e, msp.doc.layers)
        points[layer] += e.dxftype() == "POINT"
    return [(layer, c, points[layer] > 0) for layer, c in colour.items()]


def with_true_ellipses(entities: Iterable[DXFGraphic]) -> Iterator[tuple[DXFGraphic, int | None]]:
    """The entities in order, each with None, but for each curve's chain of
    ellipse segments only its first, with the curve's number (from 0)."""
    segments = 0
    for e in entities:
        if e.dxftype() != "LINE" or e.dxf.layer != ELLIPSE_LAYER:
            yield e, None
            continue
        if segments % SEGMENTS == 0:
            yield e, segments // SEGMENTS
        segments += 1


def write_cad_drawing(source: str, target: str, *,
                      pointsize: float | None = None) -> tuple[list[Layer], int, str | None]:
    """Writes the complete drawing; returns (layers with colour and
    whether they hold points, entity count, why the ellipses stay chains
    of LINEs, or None when they are ELLIPSEs or there are none)."""
    src = drawing_in_user_units(source)
    rep = own_run(source) if is_own_drawing(source) else None
    smsp = src.modelspace()
    extents = drawing_extents(smsp, source)
    doc = ezdxf.new("R2000")
    # The unit of the drawing the run read (its report beside names it):
    # nothing is converted.
    units = unit_beside(source)
    doc.header["$INSUNITS"] = units
    doc.header["$MEASUREMENT"] = 1
    doc.header["$PDMODE"] = PDMODE
    if pointsize is None:
        points = [(e.dxf.location.x, e.dxf.location.y) for e in smsp.query("POINT")]
        pointsize = point_size(max(extents.size.x, extents.size.y), points)
    doc.header["$PDSIZE"] = pointsize
    layers = layer_colours(smsp)
    layout = page_layout(extents, units)
    for name, colour, haspoints in layers:
        # A new drawing has layers 0 and Defpoints already.
        layer = doc.layers.get(name) if doc.layers.has_entry(name) else doc.layers.add(name)
        layer.color = colour
        if haspoints:
            layer.dxf.lineweight = point_lineweight(layout)
    msp = doc.modelspace()
    # ezdxf writes $EXTMIN, $EXTMAX, $LIMMIN and $LIMMAX from the model space's own.
    lo, hi = extents.extmin, extents.extmax
    assert lo is not None and hi is not None   # drawing_extents refuses a drawing without extents
    msp.reset_extents(lo, hi)
    msp.reset_limits((lo.x, lo.y), (hi.x, hi.y))
    # Copying and writing the entities of a large drawing takes minutes.
    with progress(f"scrittura di '{target}'"):
        count = 0
        chains = any(e.dxf.layer == ELLIPSE_LAYER for e in smsp.query("LINE"))
        family = rep.family() if rep is not None else None
        entities = with_true_ellipses(smsp) if family is not None else ((e, None) for e in smsp)
        for e, curve in entities:
            if curve is None or family is None:
                msp.add_entity(e.copy())
            else:
                # On the chain's layer, in its colour.
                add_ellipse(msp, family, curve, {"layer": e.dxf.layer, "color": e.dxf.color})
            count += 1
        doc.set_modelspace_vport(height=1.06 * max(extents.size.y, extents.size.x * PAGE[1] / PAGE[0]),
                                 center=(extents.center.x, extents.center.y))
        page = doc.layouts.get("Layout1")
        assert isinstance(page, Paperspace)   # a new drawing's first page
        page.page_setup(size=layout.sheet, margins=(0, 0, 0, 0), units="mm")
        # ezdxf writes $PLIMMIN and $PLIMMAX from the page's limits.
        page.reset_limits((0.0, 0.0), layout.limits)
        doc.header["$PSVPSCALE"] = layout.scale
        doc.header["$PINSBASE"] = layout.origin
        text = io.StringIO()
        doc.write(text)
        write_atomically(target, text.getvalue().encode(doc.output_encoding))
    kept = None
    if chains and family is None:
        kept = (f"le ellissi di '{source}' restano catene di LINE: solo il disegno orbilla.dxf di una corsa, "
                "con il rapporto orbilla.txt accanto, ha i valori per farne delle ELLIPSE")
    return layers, count, kept
