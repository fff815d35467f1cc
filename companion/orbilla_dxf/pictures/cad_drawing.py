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
  a margin, for a program that prints model space by them."""
import collections
import io

import ezdxf
from ezdxf.layouts import BaseLayout, Paperspace
from ezdxf.math import BoundingBox

from ..readers.drawing import open_drawing
from ..readers.drawing_check import is_own_drawing, own_run
from ..readers.run_units import unit_beside
from .layer_colour import entity_colour
from .extents import point_size, drawing_extents
from ..core.atomic_write import write_atomically
from ..core.progress import progress

PAGE = (297.0, 210.0)   # A4 landscape, mm
MARGIN = 10.0            # mm on every side
POINT_LINEWEIGHT = 200           # line weight of the point layers, 1/100 mm: 2 mm
PDMODE = 34

Layer = tuple[str, int, bool]   # a layer's name, its colour and whether it holds points


def page_layout(extents: BoundingBox) -> tuple[tuple[float, float], float, tuple[float, float, float]]:
    """Paper size, print scale and paper origin: paper = scale * model +
    origin, the extents centred within the margins."""
    w, h = PAGE if extents.size.x >= extents.size.y else PAGE[::-1]
    fits = [(room - 2 * MARGIN) / side for room, side in ((w, extents.size.x), (h, extents.size.y)) if side > 0]
    scale = min(fits) if fits else 1.0
    centre = extents.center
    return (w, h), scale, (w / 2 - scale * centre.x, h / 2 - scale * centre.y, 0.0)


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


def write_cad_drawing(source: str, target: str, *, pointsize: float | None = None) -> tuple[list[Layer], int]:
    """Writes the complete drawing; returns (layers with colour and
    whether they hold points, entity count)."""
    src = open_drawing(source)
    if is_own_drawing(source):
        own_run(source)
    smsp = src.modelspace()
    extents = drawing_extents(smsp, source)
    doc = ezdxf.new("R2000")
    # The unit of the drawing the run read (its report beside names it):
    # nothing is converted.
    doc.header["$INSUNITS"] = unit_beside(source)
    doc.header["$MEASUREMENT"] = 1
    doc.header["$PDMODE"] = PDMODE
    if pointsize is None:
        points = [(e.dxf.location.x, e.dxf.location.y) for e in smsp.query("POINT")]
        pointsize = point_size(max(extents.size.x, extents.size.y), points)
    doc.header["$PDSIZE"] = pointsize
    layers = layer_colours(smsp)
    for name, colour, haspoints in layers:
        # A new drawing has layers 0 and Defpoints already.
        layer = doc.layers.get(name) if doc.layers.has_entry(name) else doc.layers.add(name)
        layer.color = colour
        if haspoints:
            layer.dxf.lineweight = POINT_LINEWEIGHT
    msp = doc.modelspace()
    # ezdxf writes $EXTMIN, $EXTMAX, $LIMMIN and $LIMMAX from the model space's own.
    lo, hi = extents.extmin, extents.extmax
    assert lo is not None and hi is not None   # drawing_extents refuses a drawing without extents
    msp.reset_extents(lo, hi)
    msp.reset_limits((lo.x, lo.y), (hi.x, hi.y))
    # Copying and writing the entities of a large drawing takes minutes.
    with progress(f"scrittura di '{target}'"):
        count = 0
        for e in smsp:
            msp.add_entity(e.copy())
            count += 1
        doc.set_modelspace_vport(height=1.06 * max(extents.size.y, extents.size.x * PAGE[1] / PAGE[0]),
                                 center=(extents.center.x, extents.center.y))
        size, scale, origin = page_layout(extents)
        page = doc.layouts.get("Layout1")
        assert isinstance(page, Paperspace)   # a new drawing's first page
        page.page_setup(size=size, margins=(0, 0, 0, 0), units="mm")
        doc.header["$PSVPSCALE"] = scale
        doc.header["$PINSBASE"] = origin
        text = io.StringIO()
        doc.write(text)
        write_atomically(target, text.getvalue().encode(doc.output_encoding))
    return layers, count
