"""`orbilla-dxf mostra orbilla.dxf OUTPUT.png`: the drawing orbilla wrote,
as a picture.

Uses ezdxf's drawing add-on and matplotlib. The background is white, so
colour 7 (white or black in a CAD program) is drawn black; every other
entity keeps the colour of its layer: far points red, middle points yellow,
near points and the outlines black, axes yellow, the lines from the foci to
the minor axis green. A legend below the drawing names the layers present."""
import collections
import io
from collections.abc import Mapping

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402

from ezdxf.addons.drawing import Frontend, RenderContext  # noqa: E402
from ezdxf.addons.drawing.config import Configuration  # noqa: E402
from ezdxf.addons.drawing.matplotlib import MatplotlibBackend  # noqa: E402

from .disegno import apri  # noqa: E402
from .estensione import dimpunto, estensione  # noqa: E402
from .scrittura import scrivi  # noqa: E402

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


def disegna(source: str, target: str, *, dpi: int = 150, width: float = 8.0, pointsize: float | None = None,
            legend: bool = True) -> collections.Counter[tuple[str, str]]:
    """Writes the picture; returns the count of entities drawn by type and layer."""
    doc = apri(source)
    msp = doc.modelspace()
    extents = estensione(msp, source)
    if pointsize is None:
        pointsize = dimpunto(extents)

    ctx = RenderContext(doc)
    ctx.set_current_layout(msp)
    # On a white background the drawing add-on turns colour 7 black.
    ctx.current_layout_properties.set_colors(BACKGROUND)
    aspect = extents.size.y / extents.size.x if extents.size.x > 0 else 1.0
    # The legend gets a strip of its own below the drawing, so that it
    # covers no entity.
    strip = 1.1 if legend else 0.0
    height = max(2.0, width * min(aspect, 2.0)) + strip
    fig = plt.figure(figsize=(width, height))
    ax = fig.add_axes([0.02, strip / height, 0.96, 1 - strip / height - 0.02])
    # pdmode 34: a cross in a circle, visible at any scale, unlike a dot.
    config = Configuration.defaults().with_changes(pdmode=34, pdsize=pointsize)
    Frontend(ctx, MatplotlibBackend(ax, adjust_figure=False), config=config).draw_layout(
        msp, finalize=True, layout_properties=ctx.current_layout_properties)
    # A drawing of one point has no size: a view the symbol's size around it.
    pad = 0.03 * max(extents.size.x, extents.size.y) or pointsize
    ax.set_xlim(extents.extmin.x - pad, extents.extmax.x + pad)
    ax.set_ylim(extents.extmin.y - pad, extents.extmax.y + pad)

    if legend:
        colours = {}
        for e in msp:
            layer = e.dxf.layer
            if layer not in colours:
                colours[layer] = ctx.resolve_aci_color(e.dxf.color, layer)
        handles = []
        for layer, kind, text in LAYERS:
            if layer in colours:
                style = dict(marker="o", linestyle="", markerfacecolor="none") if kind == "point" else {}
                handles.append(Line2D([], [], color=colours[layer], label=f"{layer}: {text}", **style))
        if handles:
            fig.legend(handles=handles, loc="lower center", ncol=2, fontsize="small", frameon=False)
    picture = io.BytesIO()
    fig.savefig(picture, format="png", dpi=dpi, facecolor=BACKGROUND)
    plt.close(fig)
    scrivi(target, picture.getvalue())
    return collections.Counter((e.dxftype(), e.dxf.layer) for e in msp)


def riepilogo(target: str, drawn: Mapping[tuple[str, str], int]) -> str:
    """What was drawn, so that the user sees the classes at a glance."""
    return f"{target}: " + ", ".join(f"{n} {kind} su {layer}" for (kind, layer), n in sorted(drawn.items()))
