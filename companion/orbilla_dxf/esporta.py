"""`orbilla-dxf esporta CARTELLA_O_RAPPORTO OUTPUT`: a run's results for
other tools. OUTPUT ending in .json gets the fitted family, per curve its
semi-axes, foci, RMS and class counts, the parameters' standard errors and
correlation, the starting values and the run's warnings; OUTPUT ending in
.csv gets one row per point with its residual and class.

Keys are English, values those of the report, not rounded further: the
report's numbers read as doubles in the JSON, the report's texts in the
CSV. The standard errors take the points from the input file the report
names when it is there and holds them, at its own precision. Nothing is
written unless the report is whole and of a run that reached its results."""
import json
import math
import os
import re
from typing import Any

import numpy as np

from .avvisi import leggiavvisi
from .coefficienti import leggipartenza
from .guasto import Guasto, distinto, esiste
from .incertezza import incertezza
from .ingresso import puntiingresso
from .rapporto import CLASSI, Rapporto, coordinate, leggirapporto
from .scrittura import scrivi

VERSIONE = 1
RAPPORTO = "orbilla.txt"
# A list of numbers alone, as json.dumps indents it: one element a line.
NUMERI = re.compile(r"\[\s+([-+0-9.eE,\s]+?)\s+\]")


def sorgente(path: str) -> str:
    """The report: `path` itself, or orbilla.txt in the folder `path`."""
    if os.path.isdir(path):
        path = os.path.join(path, RAPPORTO)
    esiste(path)
    return path


def tipo(output: str, *, excel: bool = False, avvisi: str | None = None) -> str:
    kind = os.path.splitext(output)[1].lower()
    if kind not in (".json", ".csv"):
        raise Guasto(f"'{output}': il file di uscita deve finire in .json o in .csv")
    if excel and kind != ".csv":
        raise Guasto("--excel vale solo per un file .csv")
    if avvisi is not None and kind != ".json":
        raise Guasto("--avvisi vale solo per un file .json")
    return kind


def fuochi(c: float, cx: float, cy: float, theta: float) -> list[list[float]]:
    """The two foci on the major axis, which the clockwise rotation theta
    (radians) turns from +X towards -Y."""
    dx, dy = c * math.cos(theta), -c * math.sin(theta)
    return [[cx + dx, cy + dy], [cx - dx, cy - dy]]


def puntierrori(rep: Rapporto, folder: str) -> tuple[list[np.ndarray], str]:
    """The points for the standard errors and where they come from: the
    input file's, when it holds the report's points, else the report's."""
    found = puntiingresso(folder, rep)
    if found is not None:
        return found, "input"
    return [coordinate(curve) for curve in rep.punti], "report"


def errori(rep: Rapporto, folder: str) -> dict[str, Any]:
    """The standard errors, the correlation, the flag and the condition
    number, as the JSON holds them (null where they mean nothing)."""
    pts, source = puntierrori(rep, folder)
    inc = incertezza(rep.famiglia(), pts)
    out = {"points_from": source, "degrees_of_freedom": inc.gradi_liberta, "well_determined": inc.determinata,
           "condition": inc.condizione if math.isfinite(inc.condizione) else None,
           "standard_errors": None, "correlation": None}
    if inc.determinata:
        e = [float(v) for v in inc.errori]
        out["standard_errors"] = {"c": e[0], "cx": e[1], "cy": e[2], "rotation_deg_cw": math.degrees(e[3]),
                                  "a": e[4:]}
        out["correlation"] = [[float(v) for v in row] for row in inc.correlazione]
    return out


def documento(rep: Rapporto, folder: str, start: dict[str, Any], warnings: list[str]) -> dict[str, Any]:
    s = rep.condivisi
    theta = math.radians(s["rotation_deg_cw"])
    curves = []
    for a, b, rms, pts in zip(rep.a, rep.b, rep.sqmcurva, rep.punti):
        classes = {name: sum(p.classe == name for p in pts) for name in CLASSI.values()}
        curves.append({"a": a, "b": b, "foci": fuochi(s["c"], s["cx"], s["cy"], theta), "rms": rms,
                       "classes": classes})
    doc = {"version": VERSIONE, "input": rep.ingresso, "npt": rep.npt, "rms": rep.sqm,
           "shared": {"c": s["c"], "cx": s["cx"], "cy": s["cy"], "rotation_deg_cw": s["rotation_deg_cw"],
                      "rotation_deg_ccw": -s["rotation_deg_cw"], "rotation_rad": theta},
           "curves": curves}
    doc.update(errori(rep, folder))
    doc["start"] = start
    doc["warnings"] = warnings
    return doc


def testocsv(rep: Rapporto, *, excel: bool = False) -> str:
    """One row per point; with `excel` semicolons and decimal commas, as a
    spreadsheet set to Italian reads them."""
    sep = ";" if excel else ","
    lines = [sep.join(("curve", "number", "x", "y", "residual", "class"))]
    for k, curve in enumerate(rep.punti, start=1):
        for p in curve:
            numbers = (p.x, p.y, p.scarto)
            if excel:
                numbers = tuple(v.replace(".", ",") for v in numbers)
            lines.append(sep.join((str(k), str(p.numero)) + numbers + (p.classe,)))
    return "".join(line + "\r\n" for line in lines)


def testojson(doc: dict[str, Any]) -> str:
    """Indented JSON with each list of numbers on one line (a focus, a row
    of the correlation), so that a person reads it too."""
    text = json.dumps(doc, indent=2, allow_nan=False)
    return NUMERI.sub(lambda m: "[" + " ".join(m.group(1).split()) + "]", text) + "\n"


def esporta(path: str, output: str, *, excel: bool = False, avvisi: str | None = None) -> str:
    """Writes OUTPUT from the run at `path`; returns what was written, for the user."""
    kind = tipo(output, excel=excel, avvisi=avvisi)
    report = sorgente(path)
    folder = os.path.dirname(report)
    coe = os.path.join(folder, "orbilla.coe")
    distinto([report, coe] + ([avvisi] if avvisi else []), output)
    if avvisi is not None:
        esiste(avvisi)
    rep = leggirapporto(report)
    warnings = leggiavvisi(avvisi) if avvisi is not None else []
    if kind == ".csv":
        scrivi(output, testocsv(rep, excel=excel))
        return f"{output}: {sum(rep.npt)} punti di {len(rep.npt)} curve"
    start = leggipartenza(coe, rep)
    doc = documento(rep, folder, start, warnings)
    scrivi(output, testojson(doc))
    state = "determinati" if doc["well_determined"] else "non determinati bene (vedi well_determined)"
    return f"{output}: {len(rep.npt) + 4} parametri, {state}"
