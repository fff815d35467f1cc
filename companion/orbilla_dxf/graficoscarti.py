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

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.axes import Axes  # noqa: E402

from .famiglia import nelriferimento  # noqa: E402
from .formato import controllaformato  # noqa: E402
from .guasto import Guasto, distinto, esiste  # noqa: E402
from .rapporto import Punto, Rapporto, coordinate, leggirapporto  # noqa: E402
from .scrittura import scrivi  # noqa: E402

BACKGROUND = "#ffffff"
# The classes' colours of the drawing, but a yellow that shows on white.
COLORI = {"near": "#000000", "middle": "#c89600", "far": "#ff0000"}
FASCE = ("#e4e4e4", "#f3f3f3")   # within the RMS, within twice it
ALTEZZA = {1: 2.2, 2: 1.6, 3: 1.3}   # inches per row of panels, by columns


def riquadriperriga(n: int) -> int:
    return 1 if n <= 3 else 2 if n <= 8 else 3


def angoli(rep: Rapporto, curve: list[Punto]) -> np.ndarray:
    """The position angle in degrees, 0 to 360, of each point of `curve`
    (a list of Punto) around the centre, from the major axis, counter-clockwise."""
    p, q = nelriferimento(rep.famiglia(), coordinate(curve))
    return np.degrees(np.arctan2(q, p)) % 360.0


def pannello(ax: Axes, rep: Rapporto, k: int, limit: float, line: float, cols: int) -> None:
    curve = rep.punti[k]
    sqm = rep.sqm
    ax.axhspan(-2 * sqm, 2 * sqm, color=FASCE[1], zorder=0, linewidth=0)
    ax.axhspan(-sqm, sqm, color=FASCE[0], zorder=0, linewidth=0)
    ax.axhline(0.0, color="#808080", linewidth=line, zorder=1)
    ax.set_xlim(0, 360)
    ax.set_ylim(-limit, limit)
    ax.set_xticks([0, 90, 180, 270, 360])
    ax.tick_params(labelsize="x-small")
    far = sum(p.classe == "far" for p in curve)
    count = f"{len(curve)} punti, " if cols == 1 else ""
    ax.set_title(f"curva {k + 1}: {count}SQM {rep.sqmcurva[k]:.3g}, {far} oltre 2 SQM",
                 fontsize="small" if cols == 1 else "x-small")
    if not curve:
        ax.text(180, 0, "nessun punto", ha="center", va="center", fontsize="small")
        return
    angle = angoli(rep, curve)
    resid = np.array([float(p.scarto) for p in curve])
    classes = np.array([p.classe for p in curve])
    # Dots that shrink as a curve gets denser, so that 2000 of them leave
    # the bands visible between them.
    size = min(6.0, max(0.3, 1200.0 / len(curve)))
    for name, colour in COLORI.items():
        chosen = classes == name
        if chosen.any():
            ax.scatter(angle[chosen], resid[chosen], s=size, c=colour, linewidths=0, zorder=2)


def disegnascarti(report: str, target: str, *, dpi: int = 150, width: float = 8.0, legend: bool = True) -> Rapporto:
    """Writes the residual plot of the run whose report is `report`;
    returns the report read, for the summary."""
    rep = leggirapporto(report)
    n = len(rep.npt)
    cols = riquadriperriga(n)
    rows = math.ceil(n / cols)
    strip = 0.6 if legend else 0.0
    height = rows * ALTEZZA[cols] + 0.3 + strip
    controllaformato(dpi, width, height)
    biggest = max((abs(float(p.scarto)) for curve in rep.punti for p in curve), default=0.0)
    # One scale for all panels, so that curves compare at a glance; the
    # far band always shows.
    limit = max(2.5 * rep.sqm, 1.05 * biggest) or 1.0
    line = max(0.5, 72 / dpi)
    fig = plt.figure(figsize=(width, height))
    grid = fig.add_gridspec(rows, cols, left=0.08, right=0.98, top=1 - 0.3 / height,
                            bottom=(strip + 0.35) / height, hspace=0.7, wspace=0.25)
    for k in range(n):
        pannello(fig.add_subplot(grid[k // cols, k % cols]), rep, k, limit, line, cols)
    if legend:
        fig.text(0.5, 0.15 / height,
                 "scarto (unita' del disegno, negativo dentro l'ellisse) contro l'angolo attorno al centro, "
                 "in gradi dall'asse maggiore in senso antiorario\n"
                 f"fasce: |scarto| <= SQM e <= 2 SQM, SQM = {rep.sqm:g}; "
                 "punti neri entro SQM, gialli entro 2 SQM, rossi oltre",
                 ha="center", va="bottom", fontsize="x-small")
    picture = io.BytesIO()
    fig.savefig(picture, format="png", dpi=dpi, facecolor=BACKGROUND)
    plt.close(fig)
    scrivi(target, picture.getvalue())
    return rep


def mostrascarti(drawing: str, target: str, *, dpi: int = 150, width: float = 8.0, legend: bool = True) -> str:
    """The residual plot of the run whose drawing is `drawing`, from the
    report beside it; returns the summary for the user."""
    if not target.lower().endswith(".png"):
        raise Guasto(f"'{target}': con --scarti il file di uscita e' un'immagine e deve finire in .png")
    esiste(drawing)
    report = os.path.join(os.path.dirname(drawing), "orbilla.txt")
    if not os.path.isfile(report):
        raise Guasto(f"--scarti legge il rapporto orbilla.txt accanto al disegno, ma '{report}' non c'e'")
    distinto([drawing, report], target)
    rep = disegnascarti(report, target, dpi=dpi, width=width, legend=legend)
    return f"{target}: scarti di {sum(rep.npt)} punti in {len(rep.npt)} curve"
