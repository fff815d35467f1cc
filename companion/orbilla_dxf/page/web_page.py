"""One self-contained HTML page of a run: the drawing of points and fitted
ellipses (an inline SVG with zoom, pan and the point under the pointer),
the family with its standard errors and their correlation, the fit
weighted by each curve's noise, the warnings,
the residual plots, the input's name and counts.

Everything is inline (style, script, the pictures and the points' data),
so that the page opens from a file on any machine, with no network. The
numbers are those of the run's JSON export, written with the same digits
(the shortest text of each double), so that the page and the JSON agree
to the last digit; standard errors are shown to three significant digits,
with their full value in the cell's data."""
import base64
import html
import json
import math
import re
from collections.abc import Sequence
from dataclasses import dataclass
from importlib import resources
from typing import Any

from ..pictures.drawing_units import UNITLESS, Unit, axis_label, unit_text
from .cells import error_cell as _error_cell, value_cell as _cell
from .derived_table import derived_table
from .variance_section import variance_section

# The report's classes in the words of its legend.
CLASSES = {"near": "entro SQM", "middle": "entro 2 SQM", "far": "oltre 2 SQM"}
SVG_START = re.compile(r"<svg\b")
METADATA = re.compile(r"\s*<metadata>.*?</metadata>", re.DOTALL)


@dataclass(frozen=True)
class Drawing:
    """The run's drawing as SVG text and the map from drawing units to its
    coordinates: SVG x = sx X + tx, SVG y = sy Y + ty."""
    svg: str
    transform: tuple[float, float, float, float]


@dataclass(frozen=True)
class PointRow:
    """One point of the report's residual tables, its numbers as the
    report's texts; the rows are in the report's order, whose numbers count
    each curve's points from 1."""
    x: str
    y: str
    residual: str
    point_class: str
    # The point's number or vertex in the user's file, where known.
    name: str | None = None


def _with_units(rows: Sequence[tuple[str, str]], u: Unit) -> str:
    """The rows of a table of shared parameters, each with its unit: the
    drawing's for a length, degrees for a rotation (named so)."""
    return "".join(f"<tr><th>{name}</th>{cells}<td>{'gradi' if name.startswith(ROTATION) else unit_text(u)}</td></tr>"
                   for name, cells in rows)


ROTATION = "Rotazione"
SHARED_HEAD = "<tr><th>parametro</th><th>valore</th><th>errore standard</th><th>unit&agrave;</th></tr>"


def family_table(doc: dict[str, Any], u: Unit) -> str:
    """The shared parameters with their standard errors, then a row per
    curve; lengths in the unit `u`."""
    s, e = doc["shared"], doc["standard_errors"] or {}
    rows = [("Scarto quadratico medio (SQM)", _cell(doc["rms"], "rms") + "<td></td>"),
            ("Distanza centro-fuoco c", _cell(s["c"], "shared.c") + _error_cell(e.get("c"), "standard_errors.c")),
            ("Centro X", _cell(s["cx"], "shared.cx") + _error_cell(e.get("cx"), "standard_errors.cx")),
            ("Centro Y", _cell(s["cy"], "shared.cy") + _error_cell(e.get("cy"), "standard_errors.cy")),
            ("Rotazione in gradi, oraria (orbilla)", _cell(s["rotation_deg_cw"], "shared.rotation_deg_cw")
             + _error_cell(e.get("rotation_deg_cw"), "standard_errors.rotation_deg_cw")),
            ("Rotazione in gradi, antioraria (CAD)", _cell(s["rotation_deg_ccw"], "shared.rotation_deg_ccw")
             + _error_cell(e.get("rotation_deg_cw"), "standard_errors.rotation_deg_cw"))]
    shared = _with_units(rows, u)
    curves = []
    axes_errors = e.get("a") or [None] * len(doc["curves"])
    for k, (curve, n, error) in enumerate(zip(doc["curves"], doc["npt"], axes_errors)):
        classes = "".join(f'<td class="numero">{curve["classes"][name]}</td>' for name in CLASSES)
        curves.append(f'<tr><td class="numero">{k + 1}</td><td class="numero">{n}</td>'
                      + _cell(curve["a"], f"curves.{k}.a") + _error_cell(error, f"standard_errors.a.{k}")
                      + _cell(curve["b"], f"curves.{k}.b") + _cell(curve["rms"], f"curves.{k}.rms")
                      + classes + "</tr>")
    head = "".join(f"<th>{h}</th>" for h in (
        "curva", "punti", axis_label("semiasse maggiore a", u), axis_label("errore standard", u),
        axis_label("semiasse minore b", u), axis_label("SQM", u), *(f"punti {c}" for c in CLASSES.values())))
    return (f'<table class="famiglia">{SHARED_HEAD}'
            f"{shared}</table>\n<p></p>\n<table class=\"curve\"><tr>{head}</tr>{''.join(curves)}</table>")


def weighted_table(doc: dict[str, Any], u: Unit) -> str:
    """The fit weighted by each curve's noise beside orbilla's: a sentence
    when the curves share one noise (it is orbilla's), else its values with
    their standard errors and each curve's noise, lengths in the unit `u`."""
    w = doc.get("weighted")
    if w is None:
        return "<p>La stima pesata non e' stata calcolata: l'adattamento pesato non converge.</p>"
    if w["equal_noise"]:
        return ("<p>Le curve hanno lo stesso rumore: la stima pesata coincide con il risultato "
                "(nel JSON sotto <code>weighted</code>).</p>")
    s, e = w["shared"], w["standard_errors"] or {}
    rows = [("Scarto quadratico medio (SQM)", _cell(w["rms"], "weighted.rms") + "<td></td>")]
    for name, key in (("Distanza centro-fuoco c", "c"), ("Centro X", "cx"), ("Centro Y", "cy"),
                      ("Rotazione in gradi, oraria (orbilla)", "rotation_deg_cw")):
        rows.append((name, _cell(s[key], f"weighted.shared.{key}")
                     + _error_cell(e.get(key), f"weighted.standard_errors.{key}")))
    shared = _with_units(rows, u)
    axes_errors = e.get("a") or [None] * len(w["curves"])
    curves = "".join(f'<tr><td class="numero">{k + 1}</td>' + _cell(c["sigma"], f"weighted.curves.{k}.sigma")
                     + _cell(c["a"], f"weighted.curves.{k}.a") + _error_cell(error, f"weighted.standard_errors.a.{k}")
                     + _cell(c["b"], f"weighted.curves.{k}.b") + "</tr>"
                     for k, (c, error) in enumerate(zip(w["curves"], axes_errors)))
    head = "".join(f"<th>{h}</th>" for h in ("curva", *(axis_label(h, u) for h in (
        "rumore", "semiasse maggiore a", "errore standard", "semiasse minore b"))))
    return ("<p>I rumori delle curve differiscono: la stima pesata (pesi 1/&sigma;&sup2; del rumore di ogni "
            "curva) sfrutta meglio i punti ed e' da preferire al risultato.</p>\n"
            f'<table class="famiglia">{SHARED_HEAD}'
            f'{shared}</table>\n<p></p>\n<table class="curve"><tr>{head}</tr>{curves}</table>')


def parameter_names(ncurves: int) -> list[str]:
    return ["c", "centro X", "centro Y", "rotazione", *(f"a{k}" for k in range(1, ncurves + 1))]


def correlation_table(doc: dict[str, Any]) -> str:
    """The correlation of the parameters, each cell shaded by its size, in
    a box of its own that scrolls: 34 parameters are wider than a page."""
    matrix = doc["correlation"]
    if matrix is None:
        return ("<p>La correlazione dei parametri non e' determinata: i punti non bastano a "
                "fissare tutti i parametri.</p>")
    names = parameter_names(len(doc["curves"]))
    rows = ["<tr><th></th>" + "".join(f"<th>{n}</th>" for n in names) + "</tr>"]
    for name, row in zip(names, matrix):
        cells = []
        for r in row:
            # Shaded towards blue for +1 and vermillion for -1, white at 0.
            shade = "0,114,178" if r >= 0 else "213,94,0"
            alpha = min(1.0, abs(r)) * 0.6 if math.isfinite(r) else 0.0
            cells.append(f'<td class="numero" style="background:rgba({shade},{alpha:.2f})">{r:.2f}</td>')
        rows.append(f"<tr><th>{name}</th>{''.join(cells)}</tr>")
    return ("<p>Coefficienti di correlazione: numeri puri, da -1 a 1.</p>\n"
            f'<div class="riquadro-correlazione"><table class="correlazione">{"".join(rows)}</table></div>')


def input_words(doc: dict[str, Any]) -> str:
    """The user's files, each with its date and the layers or columns taken,
    and the file orbilla read; that file alone where nothing else is known."""
    found = doc.get("provenance")
    if found is None:
        return f"<code>{html.escape(doc['input'])}</code>"
    files = []
    for f in found["inputs"]:
        when = f["modified"].replace("T", " ").replace("Z", " UTC")
        taken = ""
        if f["layers"] is not None:
            taken = "; layer " + ", ".join(html.escape(n) for n in f["layers"])
        elif f["columns"] is not None:
            c = f["columns"]
            taken = "; " + ", ".join(f"{what} colonna {c[key]}" for what, key in
                                     (("numero del punto", "number"), ("X", "x"), ("Y", "y"), ("curva", "curve"))
                                     if c[key] is not None)
        files.append(f"<code>{html.escape(f['name'])}</code> (modificato il {when}{taken})")
    return ", ".join(files) + f", preparato per orbilla in <code>{html.escape(doc['input'])}</code>"


def curve_names(doc: dict[str, Any]) -> list[str] | None:
    """Each curve as the user's list names it, by its code (by its number
    where it has none); None where nothing is known."""
    if doc.get("provenance") is None:
        return None
    return [str(k) if curve["source"]["code"] is None else curve["source"]["code"]
            for k, curve in enumerate(doc["curves"], start=1)]


def warnings_list(doc: dict[str, Any]) -> str:
    """The run's warnings, each under the words adatta's summary heads it with."""
    from ..core.run_warnings import SOURCES, from_document, of_source
    warnings = from_document(doc["run_warnings"]) or []
    if not warnings:
        return "<p>Nessun avviso.</p>"
    parts = []
    for source, words in SOURCES.items():
        texts = of_source(warnings, source)
        if texts:
            parts.append(f"<p>Avvisi {words}:</p>\n<ul>" + "".join(f"<li>{html.escape(w)}</li>" for w in texts)
                         + "</ul>")
    return "\n".join(parts)


def contamination(doc: dict[str, Any]) -> str:
    """Where suspects or stray curves stayed in the fit, a sentence that its
    standard errors are those of a contaminated fit."""
    if not doc["standard_errors_with_suspects"]:
        return ""
    kept = []
    n = len(doc["suspects"])
    if n:
        kept.append(f"{n} punt{'o' if n == 1 else 'i'} sospett{'o' if n == 1 else 'i'}")
    strays = [str(s["curve"]) for s in doc["stray_curves"]]
    if strays:
        kept.append(("la curva " if len(strays) == 1 else "le curve ") + ", ".join(strays) + " che non sembra"
                    + ("" if len(strays) == 1 else "no") + " della famiglia")
    return ("<p><strong>Gli errori standard sono quelli di un adattamento contaminato: vi restano "
            f"{' e '.join(kept)} (vedi Avvisi).</strong></p>\n")


def points_data(rows: Sequence[PointRow], npt: Sequence[int], transform: tuple[float, float, float, float],
                u: Unit, curves: Sequence[str] | None = None) -> str:
    """The points as columns for the script, in the report's order, curve
    by curve: the report's texts kept, so that a point shows the digits of
    the report, and each class as its place in CLASSES; the unit of the
    coordinates, for the pointer's; where the user's files name them, each
    curve's name (`curves`) and each point's."""
    order = list(CLASSES)
    data: dict[str, Any] = {"transform": list(transform), "npt": list(npt), "classi": list(CLASSES.values()),
                            "unita": unit_text(u),
                            "x": [r.x for r in rows], "y": [r.y for r in rows], "scarto": [r.residual for r in rows],
                            "classe": [order.index(r.point_class) for r in rows]}
    if curves is not None:
        data["curve"] = list(curves)
    if any(r.name is not None for r in rows):
        data["nomi"] = [r.name for r in rows]
    # "</" cannot end the script element early: JSON allows the escape.
    return json.dumps(data, separators=(",", ":")).replace("</", "<\\/")


def inline_svg(svg: str) -> str:
    """The SVG element alone, without the XML declaration and doctype a
    file of it starts with, nor the metadata matplotlib puts in it."""
    m = SVG_START.search(svg)
    if m is None:
        raise ValueError("no <svg> element in the drawing")
    return METADATA.sub("", svg[m.start():], count=1)


def asset(name: str) -> str:
    """A file of the page's own (its style, its script), to inline."""
    return resources.files(__package__).joinpath(name).read_text(encoding="utf-8")


def page_head(title: str) -> str:
    """A page of ours up to its heading: the title, the style inlined."""
    return f"""<!DOCTYPE html>
<html lang="it">
<head>
<meta charset="utf-8">
<title>{html.escape(title)}</title>
<style>
{asset("page.css")}</style>
</head>
<body>
<h1>{html.escape(title)}</h1>"""


def web_page(doc: dict[str, Any], rows: Sequence[PointRow], drawing: Drawing, residual_png: bytes, *,
             title: str, unit: Unit = UNITLESS) -> str:
    """The page's text. `doc` is the run's JSON export as a dict; `unit`
    the drawing's, which the tables' headings and the pointer's readout name."""
    npt = doc["npt"]
    total = sum(npt)
    per_curve = (f"{npt[0]} per curva" if len(set(npt)) == 1 else
                 ", ".join(f"curva {k}: {n}" for k, n in enumerate(npt, start=1)))
    picture = base64.b64encode(residual_png).decode("ascii")
    names = curve_names(doc)
    from ..model.verdict import optimum_line
    determined = ("" if doc["well_determined"] else
                  "<p><strong>I parametri non sono determinati bene dai punti: gli errori standard e la "
                  "correlazione mancano.</strong></p>")
    determined += f"<p>{html.escape(optimum_line(doc['optimum'], doc['values_from']))}.</p>\n"
    determined += contamination(doc)
    return f"""{page_head(title)}
<p>File d'ingresso: {input_words(doc)}; {len(npt)} curve, {total} punti ({per_curve}).</p>
<h2>Disegno</h2>
<p>Rotellina: ingrandisce e riduce; trascinare: sposta; doppio clic o
<button id="vista-intera" type="button">vista intera</button>: tutto il disegno.
Sotto il disegno, sempre in vista, le coordinate del puntatore e il punto piu' vicino: curva, numero,
coordinate e scarto.</p>
<div id="disegno">
{inline_svg(drawing.svg)}
</div>
<div id="lettura">
<p id="coordinate" data-vuoto="(puntatore fuori dal disegno)">(puntatore fuori dal disegno)</p>
<p id="puntato" data-vuoto="(puntare un punto)">(puntare un punto)</p>
</div>
<h2>Famiglia di ellissi</h2>
{determined}{family_table(doc, unit)}
<h2>Grandezze derivate</h2>
{derived_table(doc, unit)}
<h2>Test globale della varianza</h2>
{variance_section(doc, unit)}
<h2>Stima pesata con il rumore di ogni curva</h2>
{weighted_table(doc, unit)}
<h2>Correlazione dei parametri</h2>
{correlation_table(doc)}
<h2>Avvisi</h2>
{warnings_list(doc)}
<h2>Scarti</h2>
<img class="scarti" alt="scarto di ogni punto contro il suo angolo attorno al centro, una curva per riquadro"
src="data:image/png;base64,{picture}">
<script type="application/json" id="dati-punti">{points_data(rows, npt, drawing.transform, unit, names)}</script>
<script>
{asset("page.js")}</script>
</body>
</html>
"""
