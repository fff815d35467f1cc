"""`orbilla-dxf mostra orbilla.dxf OUTPUT.png`: the drawing orbilla wrote,
as a picture.

The background is white, so colour 7 (white or black in a CAD program) is
drawn black; every other entity keeps its colour: far points red, middle
points yellow, near points and the outlines black, axes yellow, the lines
from the foci to the minor axis green. A legend below the drawing names the
layers present.

orbilla's drawing holds only POINT and LINE entities, up to 60,000 points
and 15,000 lines; each kind and colour is drawn as one matplotlib
collection (a scatter, a line collection), which takes seconds where an
artist per entity took minutes and gigabytes. A point is the symbol of
$PDMODE 34 as CAD programs draw it, a cross whose arms reach the point
size from the point with a circle of half that radius. Any other entity
(a drawing that is not orbilla's) goes through ezdxf's drawing add-on."""
import collections
import io
from collections.abc import Mapping
from typing import Any

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from ezdxf import bbox, colors  # noqa: E402
from ezdxf.document import Drawing  # noqa: E402
from ezdxf.entities import DXFGraphic  # noqa: E402
from ezdxf.layouts import BaseLayout  # noqa: E402
from matplotlib.axes import Axes  # noqa: E402
from matplotlib.collections import LineCollection  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402

from .layer_colour import entity_colour  # noqa: E402
from ..readers.drawing import open_drawing  # noqa: E402
from .extents import check_entities, check_extent_values, point_size  # noqa: E402
from .picture_size import check_picture_size  # noqa: E402
from ..core.fault import Fault  # noqa: E402
from ..core.atomic_write import write_atomically  # noqa: E402
from ..core.progress import progress  # noqa: E402

BACKGROUND = "#ffffff"
# What each layer of the drawing holds, for the legend, in drawing order.
LAYERS = [
    ("Maggiore_scarto_doppio", "point", "|scarto| > 2 SQM"),
    ("Scarto", "point", "SQM < |scarto| <= 2 SQM"),
    ("Minore_scarto", "point", "|scarto| <= SQM"),
    ("elisse", "line", "ellissi interpolanti"),
    ("assi", "line", "assi della curva 1"),
    ("cateti", "line", "dai fuochi all'estremo del semiasse minore"),
]


def matplotlib_colour(aci: int) -> str:
    """A colour index as matplotlib takes it; 7 is black on white."""
    if aci == 7:
        return "#000000"
    r, g, b = colors.aci2rgb(aci)
    return f"#{r:02x}{g:02x}{b:02x}"


class DrawingContent:
    """The entities of a model space by kind and colour, in the order the
    groups first appear: points as (x, y) rows, lines as pairs of them;
    every point in drawing order; the other entities as they are; each
    layer's colour."""

    def __init__(self, msp: BaseLayout) -> None:
        self.groups: dict[tuple[str, int], Any] = {}   # lists while gathered, then arrays
        self.all_points: list[tuple[float, float]] = []
        self.others: list[DXFGraphic] = []
        self.layer: dict[str, int] = {}
        self.counts: collections.Counter[tuple[str, str]] = collections.Counter()
        layers = msp.doc.layers
        for e in msp:
            kind, layer = e.dxftype(), e.dxf.layer
            self.counts[kind, layer] += 1
            aci = entity_colour(e, layers)
            self.layer.setdefault(layer, aci)
            if kind == "POINT":
                p = e.dxf.location
                self.groups.setdefault((kind, aci), []).append((p.x, p.y))
                self.all_points.append((p.x, p.y))
            elif kind == "LINE":
                s, t = e.dxf.start, e.dxf.end
                self.groups.setdefault((kind, aci), []).append(((s.x, s.y), (t.x, t.y)))
            else:
                self.others.append(e)
        self.groups = {key: np.array(v, dtype=float) for key, v in self.groups.items()}

    def drawing_extents(self, source: str) -> tuple[float, float, float, float]:
        """(xmin, ymin, xmax, ymax) of everything, refused when it could not be
        drawn."""
        xy = [v.reshape(-1, 2) for v in self.groups.values()]
        check_entities(self.others, source)
        if self.others:
            box = bbox.extents(self.others)
            if box.has_data:
                xy.append(np.array([[box.extmin.x, box.extmin.y], [box.extmax.x, box.extmax.y]]))
        if not xy:
            raise Fault(f"'{source}': il disegno non ha entita' da mostrare")
        xy = np.concatenate(xy)
        box = (*xy.min(axis=0), *xy.max(axis=0))
        check_extent_values(box, source)
        return box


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


def draw_picture(source: str, target: str, *, dpi: int = 150, width: float = 8.0, pointsize: float | None = None,
                 legend: bool = True) -> collections.Counter[tuple[str, str]]:
    """Writes the picture; returns the count of entities drawn by type and layer."""
    doc = open_drawing(source)
    content = DrawingContent(doc.modelspace())
    box = content.drawing_extents(source)
    sx, sy = box[2] - box[0], box[3] - box[1]
    if pointsize is None:
        pointsize = point_size(max(sx, sy), content.all_points)

    aspect = sy / sx if sx > 0 else 1.0
    # The legend gets a strip of its own below the drawing, so that it
    # covers no entity.
    strip = 1.1 if legend else 0.0
    height = max(2.0, width * min(aspect, 2.0)) + strip
    check_picture_size(dpi, width, height)
    fig = plt.figure(figsize=(width, height))
    rect = [0.02, strip / height, 0.96, 1 - strip / height - 0.02]
    ax = fig.add_axes(rect)
    ax.xaxis.set_visible(False)
    ax.yaxis.set_visible(False)
    for spine in ax.spines.values():
        spine.set_visible(False)
    ax.autoscale(False)
    ax.set_aspect("equal", "datalim")
    # A drawing of one point has no size: a view the symbol's size around it.
    pad = 0.03 * max(sx, sy) or pointsize
    ax.set_xlim(box[0] - pad, box[2] + pad)
    ax.set_ylim(box[1] - pad, box[3] + pad)

    # Points per drawing unit once the view keeps the aspect: the wider of
    # the two ranges for the axes' room decides.
    room = (rect[2] * width * 72, rect[3] * height * 72)
    scale = min(room[0] / (sx + 2 * pad), room[1] / (sy + 2 * pad))
    # A line as the add-on draws it: 0.25 mm taken as points, and never
    # thinner than a pixel.
    line = max(0.25, 72 / dpi)
    symbol = pointsize * scale
    for z, ((kind, aci), v) in enumerate(content.groups.items()):
        c = matplotlib_colour(aci)
        if kind == "POINT":
            ax.scatter(v[:, 0], v[:, 1], s=(2 * symbol) ** 2, marker="+", c=c, linewidths=line, zorder=z)
            ax.scatter(v[:, 0], v[:, 1], s=symbol ** 2, marker="o", facecolors="none", edgecolors=c,
                       linewidths=line, zorder=z)
        else:
            ax.add_collection(LineCollection(v, colors=c, linewidths=line, zorder=z))
    if content.others:
        draw_others(ax, doc, content.others)

    if legend:
        handles = []
        for layer, kind, text in LAYERS:
            if layer in content.layer:
                style = dict(marker="o", linestyle="", markerfacecolor="none") if kind == "point" else {}
                handles.append(Line2D([], [], color=matplotlib_colour(content.layer[layer]), label=f"{layer}: {text}",
                                      **style))
        if handles:
            fig.legend(handles=handles, loc="lower center", ncol=2, fontsize="small", frameon=False)
    picture = io.BytesIO()
    with progress(f"disegno di '{target}'"):
        fig.savefig(picture, format="png", dpi=dpi, facecolor=BACKGROUND)
    plt.close(fig)
    write_atomically(target, picture.getvalue())
    return content.counts


def picture_summary(target: str, drawn: Mapping[tuple[str, str], int]) -> str:
    """What was drawn, so that the user sees the classes at a glance."""
    return f"{target}: " + ", ".join(f"{n} {kind} su {layer}" for (kind, layer), n in sorted(drawn.items()))
