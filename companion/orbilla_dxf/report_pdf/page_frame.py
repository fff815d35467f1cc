"""The A4 portrait page of the report and its frame: the margins, the
text's font and sizes, and a picture made for the screen moved onto a
page of its own.

Every length here is in PostScript points (1/72 inch), the unit of the
PDF's page: A4 is 595 x 842 of them, as a PDF reader reports it."""
from matplotlib.figure import Figure

WIDTH, HEIGHT = 595.0, 842.0
LEFT = RIGHT = 56.0      # about 2 cm, room for a binding
TOP, BOTTOM = 50.0, 56.0
FOOTER = 30.0            # the page number's line, above the page's edge
TEXT_WIDTH = WIDTH - LEFT - RIGHT

FONT = "DejaVu Sans"     # matplotlib's own font, which Debian ships with it
BODY, SMALL, HEADING, TITLE = 9.0, 7.5, 12.0, 15.0
LEADING = 1.35           # a line's height over its font size


def blank_page() -> Figure:
    return Figure(figsize=(WIDTH / 72, HEIGHT / 72))


def onto_page(fig: Figure, *, top: float) -> Figure:
    """The picture `fig`, laid out by its maker for its own size (no wider
    than the page, no taller than the room below `top`), as an A4 page with
    the picture centred across it and its top `top` points below the
    page's.

    The pictures place their axes, texts and legends in fractions of the
    figure; each is moved to the same place in the page's fractions, so
    that every size in points stays what the picture's maker chose."""
    w, h = (v * 72 for v in fig.get_size_inches())
    if w > WIDTH + 0.5 or h > HEIGHT - top - BOTTOM + 0.5:
        raise ValueError(f"a picture of {w:.0f} x {h:.0f} pt does not fit the page below {top:.0f} pt")
    if fig.patches or fig.lines or fig.images or fig.artists:
        # Placed some other way, it would stay where the picture's maker put it.
        raise ValueError("a picture with artists of its own on the figure cannot be moved onto a page")
    x0, y0 = (WIDTH - w) / 2, HEIGHT - top - h

    def place(fx: float, fy: float) -> tuple[float, float]:
        return (fx * w + x0) / WIDTH, (fy * h + y0) / HEIGHT

    for ax in fig.axes:
        box = ax.get_position()
        (left, bottom), (right, upper) = place(box.x0, box.y0), place(box.x1, box.y1)
        ax.set_position([left, bottom, right - left, upper - bottom])
    for text in fig.texts:
        text.set_position(place(*text.get_position()))
    for legend in fig.legends:
        legend.set_bbox_to_anchor((x0 / WIDTH, y0 / HEIGHT, w / WIDTH, h / HEIGHT), transform=fig.transFigure)
    fig.set_size_inches(WIDTH / 72, HEIGHT / 72)
    return fig
