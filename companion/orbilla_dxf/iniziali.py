"""`orbilla-dxf stima INPUT OUTPUT.coe`: the starting values worked out
from the points of a file orbilla reads, written as a coefficient file that
names the input, so that the user types only that file's name."""
from __future__ import annotations

import math
from typing import TYPE_CHECKING

import numpy as np

from .coefficienti import testo
from .guasto import Guasto, distinto
from .ingresso import curveorbilla
from .scrittura import scrivi
from .stima import Stima, stima

if TYPE_CHECKING:
    from .curva import Curva


def controllauscita(output: str) -> None:
    # orbilla reads a name as a coefficient file only by its last letter.
    if not output.endswith("e"):
        raise Guasto(f"'{output}': un file di coefficienti deve finire in e minuscola (come .coe), "
                     "perche' orbilla legge come coefficienti solo un nome che finisce cosi'")


def stimafile(path: str, output: str, nome: str | None = None) -> tuple[Stima, list[Curva], list[str]]:
    """Estimates the family of the curves of `path` and writes `output`
    naming the input as `nome` (by default `path`). Returns the estimate
    (stima.Stima), the curves and the warnings."""
    controllauscita(output)
    distinto([path], output)
    curves, warnings = curveorbilla(path)
    est = stima([np.array(c.punti, dtype=np.float64).reshape(-1, 2) for c in curves])
    fam = est.famiglia
    values = [fam.c, fam.cx, fam.cy, fam.rotazione, *fam.a]
    if not all(math.isfinite(v) for v in values):
        raise Guasto(f"'{path}': la stima non ha dato valori finiti")
    scrivi(output, testo(path if nome is None else nome, fam))
    return est, curves, warnings + est.avvisi


def riepilogostima(path: str, output: str, est: Stima, curves: list[Curva]) -> str:
    """The estimate in Italian, the rotation in both senses."""
    fam = est.famiglia
    deg = math.degrees(fam.rotazione)
    lines = [f"Stima da {path}: {len(curves)} curv{'a' if len(curves) == 1 else 'e'}, "
             f"{sum(len(c.punti) for c in curves)} punti",
             f"Distanza centro fuoco         {fam.c:14.6f}",
             f"Centro X                      {fam.cx:14.6f}",
             f"Centro Y                      {fam.cy:14.6f}",
             f"Rotazione in gradi (orbilla)  {deg:14.6f}  oraria, come la si da' a orbilla",
             f"Rotazione in gradi (CAD)      {-deg:14.6f}  antioraria, come la mostra un programma CAD"]
    for k, a in enumerate(fam.a):
        lines.append(f"Semiasse maggiore {k + 1:3d}         {a:14.6f}  minore {fam.semiminore(k):14.6f}")
    how = "dopo i minimi quadrati" if est.raffinata else "algebrica"
    lines.append(f"Scarto quadratico medio       {est.sqm:14.6f}  (stima {how})")
    lines.append(f"Scritto {output}: a orbilla basta dare il nome {output} come file d'ingresso")
    return "\n".join(lines)
