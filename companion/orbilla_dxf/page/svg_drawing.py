"""A figure as the web page's drawing: its SVG text and the map from
drawing units to the SVG's coordinates, for the script that finds the
point under the pointer."""
import io

from matplotlib.axes import Axes
from matplotlib.figure import Figure

from ..pictures.fit_figure import BACKGROUND, Box
from .web_page import Drawing

SVG_DPI = 72   # matplotlib lays an SVG out in points


def svg_drawing(fig: Figure, ax: Axes, box: Box) -> Drawing:
    """`box` (xmin, ymin, xmax, ymax) is any box of the drawing with a width
    and a height; its corners fix the map, which is affine for a drawing's
    axes of equal scales."""
    text = io.StringIO()
    fig.savefig(text, format="svg", facecolor=BACKGROUND, metadata={"Date": None})
    # The view is the one the saved figure was drawn with; at the SVG's
    # resolution the display's pixels are its coordinates, Y turned down.
    fig.set_dpi(SVG_DPI)
    (x0, y0), (x1, y1) = ax.transData.transform([(box[0], box[1]), (box[2], box[3])])
    height = fig.get_size_inches()[1] * SVG_DPI
    sx = (x1 - x0) / (box[2] - box[0]) if box[2] > box[0] else 1.0
    sy = (y1 - y0) / (box[3] - box[1]) if box[3] > box[1] else 1.0
    return Drawing(text.getvalue(), (sx, x0 - sx * box[0], -sy, height - (y0 - sy * box[1])))
