#!/usr/bin/python3
"""Renders a drawing written by orbilla (orbilla.dxf) to a PNG picture.

Usage: tools/render_dxf.py [orbilla.dxf [orbilla.png]] [--dpi N] [--width INCHES]
       [--point-size UNITS] [--no-legend]

Uses the Debian packages python3-ezdxf (its drawing add-on) and
python3-matplotlib (tools/setup.sh installs both). The background is white,
so colour 7 (white or black in a CAD program) is drawn black; every other
entity keeps the colour of its layer: far points red, middle points yellow,
near points and the outlines black, axes yellow, the lines from the foci to
the minor axis green. A legend names the layers present."""
import argparse
import collections
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402

import ezdxf  # noqa: E402
from ezdxf import bbox  # noqa: E402
from ezdxf.addons.drawing import Frontend, RenderContext  # noqa: E402
from ezdxf.addons.drawing.config import Configuration  # noqa: E402
from ezdxf.addons.drawing.matplotlib import MatplotlibBackend  # noqa: E402

BACKGROUND = "#ffffff"

# What each layer of the drawing holds, for the legend, in drawing order.
LAYERS = [
    ("Maggiore_scarto_doppio", "point", "|residual| > 2 RMS"),
    ("Scarto", "point", "RMS < |residual| <= 2 RMS"),
    ("Minore_scarto", "point", "|residual| <= RMS"),
    ("elisse", "line", "fitted ellipses"),
    ("assi", "line", "axes of curve 1"),
    ("cateti", "line", "foci to minor axis end"),
]


def render(source, target, dpi=150, width=8.0, pointsize=None, legend=True):
    doc = ezdxf.readfile(source)
    msp = doc.modelspace()
    extents = bbox.extents(msp)
    if not extents.has_data:
        raise SystemExit(f"{source}: the drawing has no entity to draw")
    if pointsize is None:
        # Each point as a small circled cross, 1% of the drawing's larger side.
        pointsize = 0.01 * max(extents.size.x, extents.size.y)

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
    pad = 0.03 * max(extents.size.x, extents.size.y)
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
    fig.savefig(target, dpi=dpi, facecolor=BACKGROUND)
    plt.close(fig)
    return collections.Counter((e.dxftype(), e.dxf.layer) for e in msp)


def main(argv):
    parser = argparse.ArgumentParser(description="Renders orbilla.dxf to a PNG picture.")
    parser.add_argument("source", nargs="?", default="orbilla.dxf")
    parser.add_argument("target", nargs="?", default=None, help="default: the source name with .png")
    parser.add_argument("--dpi", type=int, default=150)
    parser.add_argument("--width", type=float, default=8.0, help="picture width in inches")
    parser.add_argument("--point-size", type=float, default=None, help="point symbol size in drawing units")
    parser.add_argument("--no-legend", action="store_true")
    args = parser.parse_args(argv)
    target = args.target
    if target is None:
        target = (args.source[:-4] if args.source.lower().endswith(".dxf") else args.source) + ".png"
    drawn = render(args.source, target, args.dpi, args.width, args.point_size, not args.no_legend)
    print(f"{target}: " + ", ".join(f"{n} {kind} on {layer}" for (kind, layer), n in sorted(drawn.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
