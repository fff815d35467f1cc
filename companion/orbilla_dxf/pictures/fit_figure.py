"""The picture of a run's drawing as a matplotlib figure, for a PNG and
for the web page's SVG alike: the points and lines of orbilla's layers in
the pictures' palette, coordinate axes with ticks in the drawing's unit, a
scale bar, each curve's number beside its ellipse, the fitted values in a
box beside the drawing and a legend of the colours below it.

A point is the symbol of $PDMODE 34 as CAD programs draw it, a cross whose
arms reach the point size from the point with a circle of half that
radius; each layer is one matplotlib collection, which draws 60,000 points
in seconds."""
import math
from collections.abc import Mapping

import numpy as np
from matplotlib.axes import Axes
from matplotlib.figure import Figure
from matplotlib.lines import Line2D
from matplotlib.patches import PathPatch
from matplotlib.path import Path
from matplotlib.ticker import MaxNLocator
from mpl_toolkits.axes_grid1.anchored_artists import AnchoredSizeBar

from .drawing_units import Unit, axis_label, length
from .fit_values import FittedValues, box_lines, label_places
from .palette import LAYERS
from .picture_size import check_picture_size

BACKGROUND = "#ffffff"
# Inches: room for the tick labels and axis names, the legend, the values box.
LEFT, RIGHT, TOP, BOTTOM = 0.85, 0.2, 0.15, 0.55
LEGEND = 0.75
BOX = 3.1
BOX_LINE = 0.135   # one line of the values box in small print

# (kind, layer, colour) -> (n, 2) points or (n, 2, 2) lines
# Coordinates from this size up are ticked with an exponent.
PLAIN_TICKS = 1e15
Groups = Mapping[tuple[str, str, str], np.ndarray]
Box = tuple[float, float, float, float]


def nice_length(span: float) -> float:
    """A round length (1, 2 or 5 times a power of ten) of about a fifth of `span`."""
    target = span / 5
    power = 10.0 ** math.floor(math.log10(target))
    return max(k * power for k in (1, 2, 5) if k * power <= target)


def _number(value: float) -> str:
    return f"{value:g}"


def layout(box: Box, width: float, *, values: FittedValues | None, legend: bool) -> tuple[float, list[float]]:
    """The figure's height and the drawing's room [left, bottom, width,
    height] in figure fractions, the drawing keeping its shape up to twice
    as tall as wide."""
    sx, sy = box[2] - box[0], box[3] - box[1]
    side = BOX if values is not None else 0.0
    room = max(1.5, width - LEFT - RIGHT - side)
    aspect = sy / sx if sx > 0 else 1.0
    strip = LEGEND if legend else 0.0
    drawing = max(2.0, room * min(aspect, 2.0))
    height = drawing + TOP + BOTTOM + strip
    if values is not None:
        height = max(height, (len(values.a) + 9) * BOX_LINE + TOP + strip)
    rect = [LEFT / width, (BOTTOM + strip) / height, room / width, (height - TOP - BOTTOM - strip) / height]
    return height, rect


def segments_path(starts: np.ndarray, ends: np.ndarray) -> Path:
    """Line segments as one path of moves and lines, which an SVG holds as
    one element however many segments there are."""
    vertices = np.stack([starts, ends], axis=1).reshape(-1, 2)
    codes = np.tile([Path.MOVETO, Path.LINETO], len(starts)).astype(Path.code_type)
    path = Path(vertices, codes)
    path.should_simplify = False   # every segment stays, in the order given
    return path


def crosses(v: np.ndarray, arm: float) -> Path:
    """A cross at each point whose arms reach `arm` from it: the horizontal
    arm of point k is the path's segment 2k, the vertical one 2k + 1."""
    dx, dy = np.array([arm, 0.0]), np.array([0.0, arm])
    starts = np.stack([v - dx, v - dy], axis=1).reshape(-1, 2)
    ends = np.stack([v + dx, v + dy], axis=1).reshape(-1, 2)
    return segments_path(starts, ends)


def draw_groups(ax: Axes, groups: Groups, pointsize: float, scale: float, line: float, *,
                vector: bool = False) -> None:
    """Each group as one artist, added as such: the view is fixed, and
    adding a patch to the axes' data limits walks every segment. Points are the $PDMODE 34 symbol as markers
    of a fixed size; for a `vector` picture, which is zoomed, they are
    crosses of the point size in drawing units, as a CAD program draws
    them, in one path per layer: a marker per point makes an element per
    point, which a browser takes seconds to lay out."""
    for z, ((kind, layer, colour), v) in enumerate(groups.items()):
        if kind == "POINT" and vector:
            ax.add_artist(PathPatch(crosses(v, pointsize), fill=False, edgecolor=colour, linewidth=line, zorder=z,
                                    gid=f"punti-{layer}"))
        elif kind == "POINT":
            symbol = pointsize * scale
            ax.scatter(v[:, 0], v[:, 1], s=(2 * symbol) ** 2, marker="+", c=colour, linewidths=line, zorder=z)
            ax.scatter(v[:, 0], v[:, 1], s=symbol ** 2, marker="o", facecolors="none", edgecolors=colour,
                       linewidths=line, zorder=z)
        else:
            ax.add_artist(PathPatch(segments_path(v[:, 0], v[:, 1]), fill=False, edgecolor=colour, linewidth=line,
                                    zorder=z, gid=f"linee-{layer}"))


def coordinate_axes(ax: Axes, u: Unit, largest: float) -> None:
    """Ticks for coordinates up to `largest` in size."""
    ax.set_xlabel(axis_label("X", u), fontsize="small")
    ax.set_ylabel(axis_label("Y", u), fontsize="small")
    # A survey's coordinates in the millions read as they are, not as an
    # offset; written out, those of a drawing in units of 1e100 would run
    # into each other.
    ax.ticklabel_format(useOffset=False, style="plain" if largest < PLAIN_TICKS else "sci")
    ax.xaxis.set_major_locator(MaxNLocator(nbins=6))
    ax.yaxis.set_major_locator(MaxNLocator(nbins=6))
    ax.tick_params(labelsize="x-small")


def scale_bar(ax: Axes, span: float, u: Unit) -> AnchoredSizeBar:
    size = nice_length(span)
    bar = AnchoredSizeBar(ax.transData, size, length(_number(size), u), "lower right", pad=0.4, sep=3,
                          frameon=True, size_vertical=0, fontproperties={"size": "x-small"})
    bar.patch.set_alpha(0.85)
    ax.add_artist(bar)
    return bar


def curve_numbers(ax: Axes, values: FittedValues) -> None:
    for k, (at, out) in enumerate(label_places(values), start=1):
        ax.annotate(str(k), xy=at, xytext=tuple(5 * out), textcoords="offset points", fontsize="x-small",
                    ha="left" if out[0] >= 0 else "right", va="bottom" if out[1] >= 0 else "top",
                    color="#000000", zorder=100, bbox={"boxstyle": "round,pad=0.1", "fc": "white", "ec": "none",
                                                       "alpha": 0.75})


def values_box(fig: Figure, values: FittedValues, u: Unit, width: float, height: float) -> None:
    fig.text(1 - (BOX - 0.1) / width, 1 - TOP / height, "\n".join(box_lines(values, u)), ha="left", va="top",
             fontsize=6.5, family="monospace", linespacing=1.35, gid="valori")


def legend_strip(fig: Figure, layers: set[str]) -> None:
    handles = []
    for layer, (kind, colour, text) in LAYERS.items():
        if layer in layers:
            style = dict(marker="+", linestyle="", markersize=8) if kind == "point" else {}
            handles.append(Line2D([], [], color=colour, label=f"{layer}: {text}", **style))
    if handles:
        fig.legend(handles=handles, loc="lower center", ncol=2, fontsize="x-small", frameon=False)


def fit_figure(groups: Groups, box: Box, *, width: float, pointsize: float, dpi: int, unit: Unit,
               values: FittedValues | None = None, legend: bool = True, vector: bool = False
               ) -> tuple[Figure, Axes]:
    """The figure with everything but entities that are not orbilla's,
    which the caller adds to the axes returned."""
    sx, sy = box[2] - box[0], box[3] - box[1]
    height, rect = layout(box, width, values=values, legend=legend)
    check_picture_size(dpi, width, height)
    fig = Figure(figsize=(width, height))
    ax = fig.add_axes(rect)
    ax.autoscale(False)
    ax.set_aspect("equal", "datalim")
    # A drawing of one point has no size: a view the symbol's size around it.
    pad = 0.03 * max(sx, sy) or pointsize
    ax.set_xlim(box[0] - pad, box[2] + pad)
    ax.set_ylim(box[1] - pad, box[3] + pad)
    # Points per drawing unit once the view keeps the aspect.
    room = (rect[2] * width * 72, rect[3] * height * 72)
    scale = min(room[0] / (sx + 2 * pad), room[1] / (sy + 2 * pad))
    # A line as CAD programs print it: 0.25 mm taken as points, and never
    # thinner than a pixel.
    line = max(0.25, 72 / dpi)
    draw_groups(ax, groups, pointsize, scale, line, vector=vector)
    coordinate_axes(ax, unit, max(abs(v) for v in box))
    scale_bar(ax, max(sx, sy) or pointsize, unit)
    if values is not None:
        curve_numbers(ax, values)
        values_box(fig, values, unit, width, height)
    if legend:
        legend_strip(fig, {layer for _, layer, _ in groups})
    return fig, ax
