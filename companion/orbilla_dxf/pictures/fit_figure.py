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
from .palette import FOCAL_LAYER, LAYERS
from .picture_size import check_picture_size

BACKGROUND = "#ffffff"
# Inches: room for the tick labels and axis names, the legend, the values box.
LEFT, RIGHT, TOP, BOTTOM = 0.85, 0.2, 0.15, 0.55
LEGEND = 0.75
BOX = 3.1
BOX_LINE = 0.135   # one line of the values box in small print
# A curve's number: its size and its offset from its ellipse in points, the
# pad of its box in ems, and a text's width per character and height in
# ems, taken generously, so that a number kept within the frame is.
NUMBER_SIZE, NUMBER_OFFSET, NUMBER_PAD = 6.94, 5.0, 0.1
CHAR_WIDTH, LINE_HEIGHT = 0.65, 1.25

FOCAL_CURVES = 3   # curves whose lines from the foci are all drawn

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


def inward(out: np.ndarray, at: np.ndarray, size: tuple[float, float], ax: Axes, scale: float) -> np.ndarray:
    """The direction a number of `size` (points) set off from `at` along
    `out` takes to stay inside the frame: turned back, on each axis, where
    it would reach past the view (`scale` points per drawing unit)."""
    reach = (NUMBER_OFFSET + np.array(size)) / scale
    turned = out.copy()
    for i, (lo, hi) in enumerate((ax.get_xlim(), ax.get_ylim())):
        if out[i] >= 0 and at[i] + reach[i] > hi or out[i] < 0 and at[i] - reach[i] < lo:
            turned[i] = -out[i] if out[i] != 0 else -1.0
    return turned


def curve_numbers(ax: Axes, values: FittedValues, scale: float) -> None:
    """Each curve's number beside its ellipse, outside it but within the
    frame; `scale` is in points per drawing unit."""
    ax.apply_aspect()   # the view as drawn, widened to the equal scales
    for k, (at, out) in enumerate(label_places(values)):
        text = values.label(k)
        size = (NUMBER_SIZE * (CHAR_WIDTH * len(text) + 2 * NUMBER_PAD), NUMBER_SIZE * (LINE_HEIGHT + 2 * NUMBER_PAD))
        way = inward(out, at, size, ax, scale)
        ax.annotate(text, xy=at, xytext=tuple(NUMBER_OFFSET * way), textcoords="offset points", fontsize=NUMBER_SIZE,
                    ha="left" if way[0] >= 0 else "right", va="bottom" if way[1] >= 0 else "top",
                    color="#000000", zorder=100, bbox={"boxstyle": f"round,pad={NUMBER_PAD}", "fc": "white",
                                                       "ec": "none", "alpha": 0.75})


def values_box(fig: Figure, values: FittedValues, u: Unit, width: float, height: float) -> None:
    fig.text(1 - (BOX - 0.1) / width, 1 - TOP / height, "\n".join(box_lines(values, u)), ha="left", va="top",
             fontsize=6.5, family="monospace", linespacing=1.35, gid="valori")


def thinned_focal_lines(groups: Groups) -> tuple[Groups, str]:
    """The groups with the lines from the foci kept for the first and the
    last curve alone where more than FOCAL_CURVES curves have them (on many
    curves they fan out from the foci into a wedge that hides the points),
    and what the legend adds to say so."""
    kept, note = dict(groups), ""
    for key, lines in groups.items():
        curves = len(lines) // 2   # two lines per curve, in the curves' order
        if key[1] == FOCAL_LAYER and curves > FOCAL_CURVES:
            kept[key] = np.concatenate([lines[:2], lines[-2:]])
            note = f" (della prima e dell'ultima di {curves} curve)"
    return kept, note


def legend_strip(fig: Figure, layers: set[str], focal_note: str) -> None:
    handles = []
    for layer, (kind, colour, text) in LAYERS.items():
        if layer in layers:
            style = dict(marker="+", linestyle="", markersize=8) if kind == "point" else {}
            words = text + focal_note if layer == FOCAL_LAYER else text
            handles.append(Line2D([], [], color=colour, label=words, **style))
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
    drawn, focal_note = thinned_focal_lines(groups)
    draw_groups(ax, drawn, pointsize, scale, line, vector=vector)
    coordinate_axes(ax, unit, max(abs(v) for v in box))
    scale_bar(ax, max(sx, sy) or pointsize, unit)
    if values is not None:
        curve_numbers(ax, values, scale)
        values_box(fig, values, unit, width, height)
    if legend:
        legend_strip(fig, {layer for _, layer, _ in groups}, focal_note)
    return fig, ax
