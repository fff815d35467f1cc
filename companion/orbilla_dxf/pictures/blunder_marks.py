"""The suspected blunders of a run and the points `adatta --scarta` left
out, marked in the fit picture and in the residual plot in colours of
their own, with a legend of their own: a sky-blue ring around each
suspect, a grey cross on each point left out.

The suspects are those of the check of the run beside the drawing (its
report's points at its six decimals); the points left out are read from
scartati.csv beside it, when there is one."""
import csv
import os
from dataclasses import dataclass

import numpy as np
from matplotlib.axes import Axes

from ..readers.report import Report, coordinates
from .palette import GREY, SKY_BLUE

DISCARDED_FILE = "scartati.csv"
SUSPECT_LABEL = "punto sospetto (svista?)"
LEFT_OUT_LABEL = "punto lasciato fuori (--scarta)"


@dataclass(frozen=True)
class Marks:
    suspects: list[np.ndarray]    # per curve of the report, the indices of its suspects
    suspect_xy: np.ndarray        # (n, 2)
    left_out_xy: np.ndarray       # (m, 2)


def run_marks(folder: str, rep: Report) -> Marks:
    """The marks of the run of `rep`, whose folder is `folder`."""
    from ..model.fit_check import check_fit
    points = [coordinates(rows) for rows in rep.points]
    check = check_fit(rep.family(), points)
    suspects = [np.array([s.index for s in check.suspects if s.curve == k], dtype=int) for k in range(len(points))]
    xy = np.array([[s.x, s.y] for s in check.suspects], dtype=float).reshape(-1, 2)
    return Marks(suspects, xy, left_out(folder))


def left_out(folder: str) -> np.ndarray:
    """The X Y of the points scartati.csv in `folder` lists; none without it."""
    path = os.path.join(folder, DISCARDED_FILE)
    if not os.path.isfile(path):
        return np.zeros((0, 2))
    try:
        with open(path, newline="", encoding="utf-8") as f:
            rows = [(float(r["x"]), float(r["y"])) for r in csv.DictReader(f)]
    except (OSError, KeyError, TypeError, ValueError):
        # Not a list adatta wrote: the picture is drawn without it.
        return np.zeros((0, 2))
    return np.array(rows, dtype=float).reshape(-1, 2)


def mark_points(ax: Axes, x: np.ndarray, y: np.ndarray, *, ring: float, line: float, left_out: bool) -> None:
    """Marks the points (x, y) as suspects or as left out, labelled for the legend."""
    if not len(x):
        return
    if left_out:
        ax.scatter(x, y, s=ring ** 2, marker="x", c=GREY, linewidths=line, zorder=6, label=LEFT_OUT_LABEL)
    else:
        ax.scatter(x, y, s=ring ** 2, marker="o", facecolors="none", edgecolors=SKY_BLUE, linewidths=1.5 * line,
                   zorder=6, label=SUSPECT_LABEL)


def marks_legend(ax: Axes, marks: Marks) -> None:
    if len(marks.suspect_xy) or len(marks.left_out_xy):
        ax.legend(loc="upper right", fontsize="x-small", framealpha=0.9)
