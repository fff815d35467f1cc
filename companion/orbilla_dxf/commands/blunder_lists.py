"""The lists of points that adatta and esporta write beside a run:
sospetti.csv (the suspected blunders of a run) and scartati.csv (the
points `adatta --scarta` left out, with their round).

One row per point, comma-separated with CR LF line ends as esporta's CSV:
its curve and its number in the input the user gave (both from 1), its X
and Y and its residual as the run's report wrote them, and its test value
w (the residual in standard deviations of the residual; empty for a point
left out with its whole curve). Where the input has its record of where
the points came from (readers/provenance.py), each row also gives the
user's file, layer, entity handle, curve code and the point's number,
line or vertex in it, in the columns esporta's CSV adds."""
from collections.abc import Iterable
from dataclasses import dataclass

from ..readers.provenance import PROVENANCE_COLUMNS, Provenance
from ..readers.report import Report

SUSPECTS_FILE = "sospetti.csv"
DISCARDED_FILE = "scartati.csv"


@dataclass(frozen=True)
class ListedPoint:
    curve: int                # in the input the user gave, from 1
    number: int               # from 1
    x: str
    y: str
    residual: str
    statistic: float | None   # None: left out with its curve
    round: int = 1
    source: tuple[str, ...] = ()   # PROVENANCE_COLUMNS, or nothing without a record


def listed(rep: Report, curve: int, index: int, statistic: float | None, *, origin: tuple[int, int] | None = None,
           round_: int = 1, found: Provenance | None = None) -> ListedPoint:
    """The point `index` of `curve` (from 0) of the run `rep`, numbered as
    `origin` (its curve and index in the user's input, from 0) says, and
    found there again as the input's record `found` says."""
    row = rep.points[curve][index]
    k, i = origin if origin is not None else (curve, index)
    source = () if found is None else tuple(found.row(k, i))
    return ListedPoint(k + 1, i + 1, row.x, row.y, row.residual, statistic, round_, source)


def points_text(points: Iterable[ListedPoint], *, rounds: bool = False, sourced: bool = False) -> str:
    """The list; `sourced`: with the columns of where each point came from."""
    head = ["curve", "number", "x", "y", "residual", "statistic"] + (["round"] if rounds else [])
    lines = [",".join(head + (list(PROVENANCE_COLUMNS) if sourced else []))]
    for p in points:
        w = "" if p.statistic is None else f"{p.statistic:.3f}"
        lines.append(",".join([str(p.curve), str(p.number), p.x, p.y, p.residual, w]
                              + ([str(p.round)] if rounds else []) + [csv_field(v) for v in p.source]))
    return "".join(line + "\r\n" for line in lines)


def csv_field(text: str) -> str:
    """A text as one comma-separated field: quoted where it holds a comma,
    a quote or a line end (a layer or file name may)."""
    if any(c in text for c in ',"\r\n;'):
        return '"' + text.replace('"', '""') + '"'
    return text
