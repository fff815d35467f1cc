"""`orbilla-dxf mostra orbilla.dxf OUTPUT.png`: the drawing orbilla wrote,
as a picture, and as the SVG drawing of the run's web page.

orbilla's layers are drawn in the pictures' palette (pictures/palette.py):
near points black, middle ones orange, far ones vermillion, the fitted
ellipses blue, the axes reddish purple, the lines from the foci to the
minor axis bluish green; any other layer keeps its colour, colour 7 (white
or black in a CAD program) drawn black on the white background. With the
report orbilla.txt of the same run beside the drawing, each curve's number
stands beside its ellipse and the fitted values beside the drawing. The
axes are in the unit the drawing's $INSUNITS names, and for orbilla's
drawing, which has no header, in that of the drawing the run read.

orbilla's drawing holds only POINT and LINE entities, up to 60,000 points
and 15,000 lines; each layer is drawn as one matplotlib artist (see
pictures/fit_figure.py). Any other entity (a drawing that is not orbilla's)
goes through ezdxf's drawing add-on."""
import collections
import io
import os
from collections.abc import Mapping
from typing import Any

import numpy as np
from ezdxf import bbox, colors
from ezdxf.document import Drawing
from ezdxf.entities import DXFGraphic
from ezdxf.layouts import BaseLayout
from matplotlib.axes import Axes
from matplotlib.figure import Figure

from ..core.atomic_write import write_atomically
from ..core.fault import Fault
from ..core.progress import progress
from ..core.read_once import read_once
from ..readers.run_units import own_unit_code
from ..readers.user_units import drawing_in_user_units
from .drawing_units import UNITLESS, unit
from .extents import check_entities, check_extent_values, point_size
from .fit_figure import BACKGROUND, Box, fit_figure
from .layer_colour import entity_colour
from .palette import LAYERS
from .run_values import run_values

__all__ = ["LAYERS", "DrawingContent", "run_figure", "draw_picture", "picture_summary"]


def matplotlib_colour(aci: int) -> str:
    """A colour index as matplotlib takes it; 7 is black on white."""
    if aci == 7:
        return "#000000"
    r, g, b = colors.aci2rgb(aci)
    return f"#{r:02x}{g:02x}{b:02x}"


def picture_colour(layer: str, aci: int) -> str:
    """orbilla's layers in the palette, any other in its own colour."""
    return LAYERS[layer][1] if layer in LAYERS else matplotlib_colour(aci)


class DrawingContent:
    """The entities of a model space by kind, layer and colour, in the
    order the groups first appear: points as (x, y) rows, lines as pairs of
    them; every point in drawing order; the other entities as they are."""

    def __init__(self, msp: BaseLayout) -> None:
        self.groups: dict[tuple[str, str, str], Any] = {}   # lists while gathered, then arrays
        self.all_points: list[tuple[float, float]] = []
        self.others: list[DXFGraphic] = []
        self.counts: collections.Counter[tuple[str, str]] = collections.Counter()
        layers = msp.doc.layers
        for e in msp:
            kind, layer = e.dxftype(), e.dxf.layer
            self.counts[kind, layer] += 1
            key = (kind, layer, picture_colour(layer, entity_colour(e, layers)))
            if kind == "POINT":
                p = e.dxf.location
                self.groups.setdefault(key, []).append((p.x, p.y))
                self.all_points.append((p.x, p.y))
            elif kind == "LINE":
                s, t = e.dxf.start, e.dxf.end
                self.groups.setdefault(key, []).append(((s.x, s.y), (t.x, t.y)))
            else:
                self.others.append(e)
        self.groups = {key: np.array(v, dtype=float) for key, v in self.groups.items()}

    def drawing_extents(self, source: str) -> tuple[float, float, float, float]:
        """(xmin, ymin, xmax, ymax) of everything, refused when it could not be
        drawn."""
        parts = [v.reshape(-1, 2) for v in self.groups.values()]
        check_entities(self.others, source)
        if self.others:
            others = bbox.extents(self.others)
            if others.extmin is not None and others.extmax is not None:
                parts.append(np.array([[others.extmin.x, others.extmin.y], [others.extmax.x, others.extmax.y]]))
        if not parts:
            raise Fault(f"'{source}': il disegno non ha entita' da mostrare")
        xy = np.concatenate(parts)
        xmin, ymin = xy.min(axis=0)
        xmax, ymax = xy.max(axis=0)
        box = (float(xmin), float(ymin), float(xmax), float(ymax))
        check_extent_values(box, source)
        return box


@read_once
def drawing_read(source: str) -> tuple[Drawing, DrawingContent]:
    """The drawing at `source` read (orbilla's in the user's units) and its
    content gathered: the pictures only read them, so one reading serves all."""
    doc = drawing_in_user_units(source)
    return doc, DrawingContent(doc.modelspace())


def draw_others(ax: Axes, doc: Drawing, entities: list[DXFGraphic]) -> None:
    """Entities orbilla never writes, drawn by ezdxf's add-on."""
    from ezdxf.addons.drawing import Frontend, RenderContext
    from ezdxf.addons.drawing.config import Configuration
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend

    ctx = RenderContext(doc)
    ctx.set_current_layout(doc.modelspace())
    ctx.current_layout_properties.set_colors(BACKGROUND)
    wanted = {id(e) for e in entities}
    Frontend(ctx, MatplotlibBackend(ax, adjust_figure=False), config=Configuration.defaults()).draw_layout(
        doc.modelspace(), finalize=False, filter_func=lambda e: id(e) in wanted,
        layout_properties=ctx.current_layout_properties)


def run_figure(source: str, *, width: float = 8.0, dpi: int = 150, pointsize: float | None = None,
               legend: bool = True, vector: bool = False) -> tuple[Figure, Axes, Box, DrawingContent]:
    """The figure of the drawing at `source`, with what its run's report
    beside it adds; also the extents drawn and the content read."""
    doc, content = drawing_read(source)
    box = content.drawing_extents(source)
    if pointsize is None:
        pointsize = point_size(max(box[2] - box[0], box[3] - box[1]), content.all_points)
    values, run_unit = run_values(source, len(content.all_points))
    # A drawing that names its unit is in it; orbilla's, which has no
    # header, is in its run's.
    own = unit(own_unit_code(source))
    fig, ax = fit_figure(content.groups, box, width=width, pointsize=pointsize, dpi=dpi,
                         unit=own if own is not UNITLESS else run_unit or UNITLESS,
                         values=values, legend=legend, vector=vector)
    if content.others:
        limits = ax.get_xlim(), ax.get_ylim()
        draw_others(ax, doc, content.others)
        # The add-on hides the axes and their frame and may move the view:
        # the coordinates and the view of the whole drawing are the picture's.
        ax.xaxis.set_visible(True)
        ax.yaxis.set_visible(True)
        for spine in ax.spines.values():
            spine.set_visible(True)
        ax.set_xlim(*limits[0])
        ax.set_ylim(*limits[1])
    if values is not None:
        mark_blunders(ax, os.path.dirname(source), fig.dpi, pointsize, box)
    return fig, ax, box, content


def mark_blunders(ax: Axes, folder: str, dpi: float, pointsize: float, box: Box) -> None:
    """The run's suspects and the points left out, each ring a few point
    symbols wide."""
    from ..readers.report import read_report
    from .blunder_marks import mark_points, marks_legend, run_marks
    marks = run_marks(folder, read_report(os.path.join(folder, "orbilla.txt")))
    # The point symbol's size in drawing units, as points of the figure.
    span = max(box[2] - box[0], box[3] - box[1]) or 1.0
    ring = max(6.0, 4 * pointsize / span * ax.get_window_extent().width * 72 / dpi)
    line = max(0.5, 72 / dpi)
    # The picture's extent is the drawing's: a point left out beyond it
    # (a frame's corner) does not widen it.
    limits = ax.get_xlim(), ax.get_ylim()
    mark_points(ax, marks.suspect_xy[:, 0], marks.suspect_xy[:, 1], ring=ring, line=line, left_out=False)
    mark_points(ax, marks.left_out_xy[:, 0], marks.left_out_xy[:, 1], ring=ring, line=line, left_out=True)
    ax.set_xlim(*limits[0])
    ax.set_ylim(*limits[1])
    marks_legend(ax, marks)


def draw_picture(source: str, target: str, *, dpi: int = 150, width: float = 8.0, pointsize: float | None = None,
                 legend: bool = True) -> collections.Counter[tuple[str, str]]:
    """Writes the picture; returns the count of entities drawn by type and layer."""
    fig, _, _, content = run_figure(source, width=width, dpi=dpi, pointsize=pointsize, legend=legend)
    picture = io.BytesIO()
    with progress(f"disegno di '{target}'"):
        fig.savefig(picture, format="png", dpi=dpi, facecolor=BACKGROUND)
    write_atomically(target, picture.getvalue())
    return content.counts


def picture_summary(target: str, drawn: Mapping[tuple[str, str], int]) -> str:
    """What was drawn, so that the user sees the classes at a glance."""
    return f"{target}: " + ", ".join(f"{n} {kind} su {layer}" for (kind, layer), n in sorted(drawn.items()))
