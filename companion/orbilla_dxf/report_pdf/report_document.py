"""The PDF report of a run, in its order: the text (provenance, the
family with its standard errors, the figures derived from it, the
weighted estimate, the test of the variance factor, the check of the
optimum, the warnings, the suspects, room for the signature), then the
picture of the drawing with its coordinates on a page of its own, then
the residual plots, as many rows of panels to a page as it holds; every
page numbered "pagina i di n".

matplotlib's PDF backend writes it: the pictures are its figures already,
so they go in as vectors, and with font type 42 every font is embedded as
a TrueType subset, which a printer or an archive needs."""
import io
import math
from collections.abc import Sequence
from datetime import datetime

from matplotlib.figure import Figure

from ..core.progress import progress
from ..pictures.drawing_units import Unit
from ..readers.run_shown import RunShown
from . import contents
from .page_frame import BOTTOM, FONT, FOOTER, HEADING, HEIGHT, LEFT, SMALL, TITLE, TOP, WIDTH, onto_page
from .text_flow import Flow

# Below a picture page's heading.
PICTURE_TOP = TOP + 2.2 * HEADING
# What matplotlib's figures need to be drawn with the report's fonts and
# written with each font embedded whole as TrueType.
FONTS = {"pdf.fonttype": 42, "font.family": "sans-serif", "font.sans-serif": [FONT],
         "font.monospace": ["DejaVu Sans Mono"]}
# The pictures' width: their own margins hold their tick labels and axis
# names, and half an inch beyond them is clear of any printer's edge.
PICTURE_WIDTH = (WIDTH - 72.0) / 72
# Dots per inch for the pictures' own checks and hairlines; the PDF is vector.
DPI = 150


def picture_page(fig: Figure, heading: str) -> Figure:
    page = onto_page(fig, top=PICTURE_TOP)
    page.text(LEFT / WIDTH, 1 - TOP / HEIGHT, heading, fontsize=HEADING, family=FONT, fontweight="bold", va="top",
              parse_math=False)
    return page


def drawing_page(run: RunShown) -> Figure:
    from ..pictures.fit_picture import run_figure
    fig, _, _, _ = run_figure(run.drawing, width=PICTURE_WIDTH, dpi=DPI, vector=True)
    return picture_page(fig, "Disegno: punti ed ellissi interpolate, con le coordinate")


def residual_pages(run: RunShown, u: Unit) -> list[Figure]:
    """The residual plot cut into pages of whole rows of panels."""
    from ..pictures.blunder_marks import run_marks
    from ..pictures.residual_plot import figure_height, panels_per_row, residual_figure
    n = len(run.report.npt)
    cols = panels_per_row(n)
    room = (HEIGHT - PICTURE_TOP - BOTTOM) / 72
    rows = max(1, max((r for r in range(1, math.ceil(n / cols) + 1) if figure_height(r, cols) <= room), default=1))
    per_page = rows * cols
    parts = [range(start, min(n, start + per_page)) for start in range(0, n, per_page)]
    pages = []
    marks = run_marks(run.folder, run.report)
    for part, curves in enumerate(parts, start=1):
        fig = residual_figure(run.report, u, dpi=DPI, width=PICTURE_WIDTH, folder=run.folder, curves=curves,
                              marks=marks)
        count = f" ({part} di {len(parts)})" if len(parts) > 1 else ""
        pages.append(picture_page(fig, f"Scarti di ogni curva{count}: curve {curves[0] + 1}-{curves[-1] + 1}"
                                  if len(curves) > 1 else f"Scarti della curva {curves[0] + 1}"))
    return pages


def text_pages(run: RunShown, u: Unit, title: str, written: str) -> list[Figure]:
    flow = Flow()
    flow.lines([title], TITLE, bold=True)
    flow.lines([f"Rapporto scritto da orbilla-dxf il {written}"], SMALL)
    contents.provenance(flow, run.doc)
    contents.family(flow, run.doc, u)
    contents.derived(flow, run.doc, u)
    contents.weighted(flow, run.doc, u)
    contents.variance(flow, run.doc, u)
    contents.optimum(flow, run.doc)
    contents.warnings(flow, run.doc)
    contents.suspects(flow, run.doc, u)
    contents.signature(flow)
    return flow.pages


def number_pages(pages: Sequence[Figure], title: str) -> None:
    for i, page in enumerate(pages, start=1):
        page.text(LEFT / WIDTH, (BOTTOM - FOOTER) / HEIGHT, title, fontsize=SMALL, family=FONT, va="baseline",
                  parse_math=False)
        page.text(1 - LEFT / WIDTH, (BOTTOM - FOOTER) / HEIGHT, f"pagina {i} di {len(pages)}", fontsize=SMALL,
                  family=FONT, ha="right", va="baseline")


def report_pdf(run: RunShown, u: Unit, *, title: str) -> tuple[bytes, int]:
    """The report's bytes and its page count."""
    import matplotlib
    from matplotlib.backends.backend_pdf import PdfPages
    written = datetime.now().astimezone().strftime("%d/%m/%Y alle %H:%M")
    with matplotlib.rc_context(FONTS):
        pages = text_pages(run, u, title, written) + [drawing_page(run)] + residual_pages(run, u)
        number_pages(pages, title)
        out = io.BytesIO()
        with progress("scrittura del rapporto PDF"):
            with PdfPages(out, metadata={"Title": title, "Creator": "orbilla-dxf rapporto"}) as pdf:
                for page in pages:
                    pdf.savefig(page)
    return out.getvalue(), len(pages)
