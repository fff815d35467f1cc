"""`orbilla-dxf mostra orbilla.dxf OUTPUT.png --scarti`: each curve's
residuals against the points' position angle around the fitted centre.

A family that fits leaves noise about zero on every curve; a curve that is
no ellipse of the family (an oval of arcs, two curves mixed) leaves a wave
or steps. The angle is measured from the major axis, counter-clockwise in
the drawing, from 0 to 360 degrees. Every curve has a panel of its own (up
to the 30 curves orbilla reads, in rows of up to three), all on one
residual scale, with the bands of the report's classes: within the RMS of
the whole fit (near), within twice it (middle), beyond (far).

The values come from the report orbilla.txt beside the drawing: the
residuals as the program computed them, the centre and the rotation of its
final values."""
import io
import math
import os
from collections.abc import Sequence
from typing import TYPE_CHECKING

import numpy as np
from matplotlib.axes import Axes
from matplotlib.figure import Figure

from ..model.family import to_frame
from .picture_size import check_picture_size
from ..core.fault import Fault
from ..core.input_files import refuse_input_as_output, require_file
from ..core.limits import MAX_RESULT_BYTES
from ..readers.drawing_check import REPORT_FILE, check_drawing
from ..readers.provenance import curve_labels
from ..readers.report import ResidualRow, Report, coordinates
from ..readers.report_check import read_checked_report
from ..readers.run_units import run_unit_code
from ..readers.user_units import in_user_units
from .drawing_units import Unit, length, unit
from .extents import LARGEST_DRAWN
from .palette import CLASSES
from ..core.atomic_write import write_atomically
from ..core.progress import progress

if TYPE_CHECKING:
    from .blunder_marks import Marks

BACKGROUND = "#ffffff"
# Beyond 0 and 360 degrees, so that a point at either end is drawn whole
# rather than cut in half by the frame.
ANGLE_MARGIN = 6.0
X_LABEL = "posizione lungo la curva: angolo attorno al centro dall'asse maggiore, antiorario (gradi)"
BAND_COLOURS = ("#e4e4e4", "#f3f3f3")   # within the RMS, within twice it
ROW_HEIGHT = {1: 2.2, 2: 1.6, 3: 1.3}   # inches per row of panels, by columns
LABELS = 0.3   # inches below the panels for the angle's name
TITLE_SIZE = (8.3, 6.9)   # points: a panel's title alone in its row, and beside others
# A line of text is at most this many ems wide per character (digits and
# the wide capitals of 'SQM' included), so that a title sized by it fits.
CHAR_WIDTH = 0.62
# The panels' grid: inches left of it for the residuals' name and values,
# inches right of it, and the room between panels in panel widths.
LEFT, RIGHT, WSPACE = 0.8, 0.16, 0.25
LEGEND = 0.6   # inches for the bands' legend at the bottom


def panels_per_row(n: int) -> int:
    return 1 if n <= 3 else 2 if n <= 8 else 3


def panel_title(label: str, count: int, rms: float, far: int, cols: int) -> str:
    """A panel's title, on two lines where the panels stand side by side."""
    sep = ",\n" if cols > 1 else ", "
    return f"curva {label}: {count} punti{sep}SQM {rms:.3g}, {far} oltre 2 SQM"


def title_size(title: str, width: float) -> float:
    """The title's size in points: that of one panel alone or of panels
    side by side, smaller where its longest line would run past a panel
    `width` inches wide (a narrow picture, counts of thousands)."""
    longest = max(len(line) for line in title.splitlines())
    size = TITLE_SIZE[1] if "\n" in title else TITLE_SIZE[0]
    return min(size, 72 * width / (CHAR_WIDTH * longest))


def position_angles(rep: Report, rows: list[ResidualRow]) -> np.ndarray:
    """The position angle in degrees, 0 to 360, of each point of `curve`
    (a list of ResidualRow) around the centre, from the major axis, counter-clockwise."""
    p, q = to_frame(rep.family(), coordinates(rows))
    return np.degrees(np.arctan2(q, p)) % 360.0


def draw_panel(ax: Axes, rep: Report, k: int, limit: float, line: float, cols: int, width: float, *,
               label: str) -> None:
    """Panel k, `width` inches wide, titled by the curve's `label` (its code in the user's list, or its number)."""
    rows = rep.points[k]
    rms = rep.rms
    ax.axhspan(-2 * rms, 2 * rms, color=BAND_COLOURS[1], zorder=0, linewidth=0)
    ax.axhspan(-rms, rms, color=BAND_COLOURS[0], zorder=0, linewidth=0)
    ax.axhline(0.0, color="#808080", linewidth=line, zorder=1)
    ax.set_xlim(-ANGLE_MARGIN, 360 + ANGLE_MARGIN)
    ax.set_ylim(-limit, limit)
    ax.set_xticks([0, 90, 180, 270, 360])
    # The panels share one residual scale: its values beside the first
    # column only, where they run into no panel to their left.
    ax.tick_params(labelsize="x-small", labelleft=k % cols == 0)
    far = sum(p.class_name == "far" for p in rows)
    title = panel_title(label, len(rows), rep.curve_rms[k], far, cols)
    ax.set_title(title, fontsize=title_size(title, width))
    if not rows:
        ax.text(180, 0, "nessun punto", ha="center", va="center", fontsize="small")
        return
    angle = position_angles(rep, rows)
    resid = np.array([float(p.residual) for p in rows])
    classes = np.array([p.class_name for p in rows])
    # Dots that shrink as a curve gets denser, so that 2000 of them leave
    # the bands visible between them.
    size = min(6.0, max(0.3, 1200.0 / len(rows)))
    for name, colour in CLASSES.items():
        chosen = classes == name
        if chosen.any():
            ax.scatter(angle[chosen], resid[chosen], s=size, c=colour, linewidths=0, zorder=2)


def figure_height(rows: int, cols: int, *, legend: bool = True) -> float:
    """The height in inches of a residual plot of `rows` rows of `cols` panels."""
    return rows * ROW_HEIGHT[cols] + 0.3 + (LEGEND if legend else 0.0) + LABELS


def residual_figure(rep: Report, u: Unit, *, dpi: int = 150, width: float = 8.0, legend: bool = True,
                    folder: str = ".", curves: Sequence[int] | None = None, marks: "Marks | None" = None) -> Figure:
    """The residual plot of the run `rep`, whose folder is `folder`, as a
    figure; residuals in the unit `u`, its suspects ringed. `curves` (from
    0) are the curves drawn, by default all; the panels' size and scale are
    those of the plot of all, so that the parts of one run compare. A plot
    cut into parts is given the run's `marks` once, which checking the fit
    again for each part would cost."""
    shown = range(len(rep.npt)) if curves is None else curves
    cols = panels_per_row(len(rep.npt))
    rows = math.ceil(len(shown) / cols)
    strip = LEGEND if legend else 0.0
    height = figure_height(rows, cols, legend=legend)
    check_picture_size(dpi, width, height)
    biggest = max((abs(float(p.residual)) for rows in rep.points for p in rows), default=0.0)
    # One scale for all panels, so that curves compare at a glance; the
    # far band always shows.
    limit = max(2.5 * rep.rms, 1.05 * biggest) or 1.0
    if not limit <= LARGEST_DRAWN:
        raise Fault(f"'{os.path.join(folder, REPORT_FILE)}': gli scarti arrivano a {biggest:.3g}, oltre "
                    f"{LARGEST_DRAWN:g}: il grafico degli scarti non si puo' disegnare")
    line = max(0.5, 72 / dpi)
    fig = Figure(figsize=(width, height))
    grid = fig.add_gridspec(rows, cols, left=LEFT / width, right=1 - RIGHT / width, top=1 - 0.3 / height,
                            bottom=(strip + 0.35 + LABELS) / height, hspace=0.7 if cols == 1 else 0.9,
                            wspace=WSPACE)
    panel = (width - LEFT - RIGHT) / (cols + WSPACE * (cols - 1))
    from .blunder_marks import mark_points, marks_legend, run_marks
    if marks is None:
        marks = run_marks(folder, rep)
    labels = curve_labels(folder, rep.input_name, rep.npt)
    for place, k in enumerate(shown):
        ax = fig.add_subplot(grid[place // cols, place % cols])
        draw_panel(ax, rep, k, limit, line, cols, panel, label=labels[k])
        chosen = marks.suspects[k]
        if len(chosen):
            resid = np.array([float(rep.points[k][i].residual) for i in chosen])
            mark_points(ax, position_angles(rep, [rep.points[k][i] for i in chosen]), resid, ring=6.0, line=line,
                        left_out=False)
            marks_legend(ax, marks)
    # One name per axis for all panels, which share both scales.
    fig.supxlabel(X_LABEL, y=(strip + 0.1) / height, va="bottom", fontsize="small", wrap=True)
    fig.supylabel(f"scarto ({u.symbol or u.name}), negativo dentro l'ellisse", x=0.01, fontsize="small")
    if legend:
        fig.text(0.5, 0.1 / height,
                 f"fasce: |scarto| <= SQM e <= 2 SQM, SQM = {length(f'{rep.rms:g}', u)}; "
                 "punti neri entro SQM, arancioni entro 2 SQM, vermigli oltre",
                 ha="center", va="bottom", fontsize="x-small", wrap=True)
    return fig


def png_bytes(fig: Figure, dpi: int) -> bytes:
    picture = io.BytesIO()
    with progress("disegno del grafico degli scarti"):
        fig.savefig(picture, format="png", dpi=dpi, facecolor=BACKGROUND)
    return picture.getvalue()


def draw_residual_plot(drawing: str, report: str, target: str, *, dpi: int = 150, width: float = 8.0,
                       legend: bool = True) -> Report:
    """Writes the residual plot of the run whose drawing is `drawing` and
    report `report`; returns the report read, for the summary."""
    rep = read_checked_report(report)
    check_drawing(drawing, report, rep)
    rep = in_user_units(rep, os.path.dirname(report))
    u = unit(run_unit_code(os.path.dirname(report), rep.input_name))
    write_atomically(target, png_bytes(residual_figure(rep, u, dpi=dpi, width=width, legend=legend,
                                                       folder=os.path.dirname(report)), dpi))
    return rep


def residual_plot(drawing: str, target: str, *, dpi: int = 150, width: float = 8.0, legend: bool = True) -> str:
    """The residual plot of the run whose drawing is `drawing`, from the
    report beside it; returns the summary for the user."""
    if not target.lower().endswith(".png"):
        raise Fault(f"'{target}': con --scarti il file di uscita e' un'immagine e deve finire in .png")
    require_file(drawing, limit=MAX_RESULT_BYTES)
    report = os.path.join(os.path.dirname(drawing), "orbilla.txt")
    if not os.path.isfile(report):
        raise Fault(f"--scarti legge il rapporto orbilla.txt accanto al disegno, ma '{report}' non c'e'")
    refuse_input_as_output([drawing, report], target)
    rep = draw_residual_plot(drawing, report, target, dpi=dpi, width=width, legend=legend)
    return f"{target}: scarti di {sum(rep.npt)} punti in {len(rep.npt)} curve"
