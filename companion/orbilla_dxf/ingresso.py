"""The curves of a file orbilla reads, as orbilla counts them, through
prepara's readers: a name ending in a lower-case t is a plain point list
(its count first), any other name a drawing of classic POLYLINEs; a name
ending in a lower-case e is a coefficient file, which holds no points.

A drawing in which orbilla would see other curves than the readers take
(LWPOLYLINE, SPLINE, a POLYLINE without vertices, which orbilla counts as
a curve of no points) is refused: prepara makes it an input.

A run's input read back gives the standard errors the points at the
precision of the file rather than the six decimals of the report's tables;
they are taken only when they are the report's, every one rounding to the
report's row, so that a file changed since the run is never used."""
from __future__ import annotations

import os

import numpy as np

from .curva import Curva
from .disegno import Raccolta, Scelta, leggidisegno
from .elenco import coppia, leggielenco, leggitesto, righeelenco
from .guasto import Guasto, esiste
from .limiti import MAXCURVE, MAXPT
from .rapporto import Rapporto, coordinate

# Half a unit in the last of the report's six decimals, and room for the
# rounding of the value itself.
TOLLERANZA = 5e-7


def curveorbilla(path: str) -> tuple[list[Curva], list[str]]:
    """The curves of `path` (Curva) and the warnings of reading them."""
    esiste(path)
    if path.endswith("e"):
        raise Guasto(f"'{path}' e' un file di coefficienti (il nome finisce in e): non contiene punti; "
                     "dare il disegno o la lista di punti che nomina")
    curves, warnings = lista(path) if path.endswith("t") else (disegno(path), [])
    if len(curves) > MAXCURVE or any(len(c.punti) > MAXPT for c in curves):
        raise Guasto(f"'{path}': orbilla legge al piu' {MAXCURVE} curve di {MAXPT} punti; "
                     "'orbilla-dxf prepara' sceglie le curve (--layer) e dirada i punti (--dirada)")
    return curves, warnings


def lista(path: str) -> tuple[list[Curva], list[str]]:
    """A plain list: orbilla reads as many points as its first number says."""
    lines = righeelenco(leggitesto(path))
    first = lines[0][1].split() if lines else []
    try:
        count = int(first[0])
    except (IndexError, ValueError):
        raise Guasto(f"'{path}': una lista di punti di orbilla comincia con il numero dei punti") from None
    if count <= 0:
        raise Guasto(f"'{path}': la lista annuncia {count} punti: orbilla non vi trova alcun punto")
    points = leggielenco(path).punti
    # A count with a number after it reads to the list reader as a point.
    if coppia(lines[0][1], None, 0, 1) is not None:
        points = points[1:]
    warnings = []
    if len(points) < count:
        warnings.append(f"'{path}' annuncia {count} punti e ne contiene {len(points)}: orbilla legge "
                        "come (0, 0) quelli mancanti, che la stima non usa")
    return [Curva(path, None, points[:count])], warnings


def disegno(path: str) -> list[Curva]:
    racc = Raccolta()
    leggidisegno(path, Scelta(), racc)
    others = sorted({c.origine for c in racc.curve if c.origine != "POLYLINE"})
    others += sorted(kind for kind in racc.saltate if kind.startswith("POLYLINE"))
    if others:
        raise Guasto(f"'{path}' contiene {', '.join(others)}, che orbilla non legge come le altre curve: "
                     "farne un ingresso con 'orbilla-dxf prepara'")
    if not racc.curve:
        raise Guasto(f"'{path}' non contiene alcuna POLYLINE: orbilla non vi trova curve")
    return racc.curve


def puntiingresso(folder: str, rep: Rapporto) -> list[np.ndarray] | None:
    """The points of each curve as (n, 2) arrays from the input file the
    report `rep` names, or None when it is not there, cannot be read or
    does not hold the report's points."""
    path = os.path.join(folder, rep.ingresso)
    if not rep.ingresso or not os.path.isfile(path):
        return None
    try:
        curves, _ = curveorbilla(path)
    except Guasto:
        return None
    if [len(c.punti) for c in curves] != rep.npt:
        return None
    out = []
    for c, rows in zip(curves, rep.punti):
        xy = np.array(c.punti, dtype=float).reshape(-1, 2)
        shown = coordinate(rows)
        if not np.all(np.abs(xy - shown) <= TOLLERANZA + 1e-15 * np.abs(xy)):
            return None
        out.append(xy)
    return out
