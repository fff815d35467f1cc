"""`orbilla-dxf pagina CARTELLA_O_RAPPORTO OUTPUT.html`: one web page of a
run that a person opens on any machine and can send on: the drawing of
points and fitted ellipses (zoom, pan, the point under the pointer), the
family with its standard errors and their correlation, the warnings, the
residual plots, the input's name and counts. Everything is inline.

It reads what esporta reads (the report, the coefficient file, the input
for the standard errors), the drawing orbilla.dxf beside the report and
the run's warnings as adatta recorded them (core.run_warnings), else
orbilla's of avvisi.txt, if there, with the check's and the verification's."""
from __future__ import annotations

import argparse
import os
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

from ..core.atomic_write import write_atomically
from ..core.console import say
from ..core.fault import Fault
from ..core.input_files import refuse_input_as_output, require_file
from ..core.limits import MAX_RESULT_BYTES
from ..core.orbilla_warnings import read_warnings
from ..core.staging import settle_run
from ..readers.run_shown import RunShown
from .esporta import report_path
from .expected_precision import PRECISION_FILE, add_sigma_option, expected_precision, sigma_values

if TYPE_CHECKING:
    from ..readers.provenance import Provenance

SUMMARY = "da una corsa di orbilla a una pagina web da aprire ovunque"

DESCRIPTION = """Una pagina web della corsa, in un solo file HTML senza rete.

Legge il rapporto orbilla.txt (CARTELLA_O_RAPPORTO: la cartella della corsa o
il rapporto stesso), il disegno orbilla.dxf accanto, il file dei coefficienti
orbilla.coe e, per gli errori standard, il file d'ingresso che il rapporto
nomina, come 'orbilla-dxf esporta'; gli avvisi della corsa da
avvisi_corsa.json accanto, se adatta l'ha scritto per quel rapporto,
altrimenti quelli di orbilla dal file avvisi.txt accanto, se c'e', e
quelli dei controlli e della verifica.
USCITA, che deve finire in .html, contiene tutto: il disegno dei punti e delle
ellissi (rotellina: ingrandisce; trascinare: sposta; sotto il disegno, sempre
in vista, le coordinate del puntatore e il punto piu' vicino con curva,
numero, coordinate e scarto), la tabella della famiglia con
gli errori standard (e se sono quelli di un adattamento contaminato da
punti sospetti o curve estranee), la correlazione dei parametri, gli
avvisi, gli scarti di ogni curva, il nome del file d'ingresso e i punti
per curva, le grandezze derivate (eccentricita', area, perimetro) con i loro
errori standard e, con --sigma o con la precisione che adatta ha scritto in
precisione.txt, il test globale della varianza. Si apre in un
browser da file, anche su un altro computer, senza i programmi."""

DRAWING_FILE = "orbilla.dxf"
WARNINGS_FILE = "avvisi.txt"
# The page's pictures are seen on a screen, beside the text.
DRAWING_WIDTH = 10.0
RESIDUALS_DPI = 110


def register(subparsers: argparse._SubParsersAction, common: argparse.ArgumentParser) -> None:
    g = subparsers.add_parser("pagina", description=DESCRIPTION, parents=[common], help=SUMMARY)
    g.add_argument("source", metavar="CARTELLA_O_RAPPORTO",
                   help="la cartella della corsa o il suo rapporto orbilla.txt")
    g.add_argument("output", metavar="USCITA.html", help="la pagina da scrivere")
    add_sigma_option(g)


def run(args: argparse.Namespace) -> None:
    settle_run(args.source)
    say(write_page(args.source, args.output, sigma=sigma_values(args.sigma)))


def point_name(found: Provenance, k: int, i: int) -> str | None:
    """Point `i` of curve `k` (from 0) as the user's list numbers it, or None."""
    name = found.curves[k].point(i)["point"]
    return None if name is None else str(name)


def read_run(source: str, output: str, *, document: dict[str, Any] | None = None,
             sigma: Sequence[float] | None = None) -> RunShown:
    """The run at `source`, refusing an `output` that is one of the files it
    reads; `document` is its JSON export when the caller has made it (as
    adatta has), else it is made here, with orbilla's warnings from
    avvisi.txt beside the report, if any, the run's from the record beside
    it, and the test of the variance factor for `sigma`, the expected
    precision of the points (by default the one recorded beside the report,
    if any)."""
    report = report_path(source)
    folder = os.path.dirname(report)
    drawing = os.path.join(folder, DRAWING_FILE)
    coe = os.path.join(folder, "orbilla.coe")
    warnings_path = os.path.join(folder, WARNINGS_FILE)
    refuse_input_as_output([report, drawing, coe, warnings_path, os.path.join(folder, PRECISION_FILE)], output)
    require_file(drawing, limit=MAX_RESULT_BYTES)
    # numpy and scipy only once the command line is right.
    from ..readers.coefficient_file import read_start_values
    from ..readers.report_check import read_checked_report
    from ..readers.user_units import in_user_units, start_in_user_units
    from .esporta import json_document, run_said

    scaled = read_checked_report(report)
    rep = in_user_units(scaled, folder)
    doc = document
    if doc is None:
        sigmas = expected_precision(folder, sigma, len(rep.npt))
        warnings = read_warnings(warnings_path) if os.path.isfile(warnings_path) else []
        start = read_start_values(coe, scaled)
        doc, _ = json_document(rep, folder, start_in_user_units(start, rep.scale) if rep.scale else start,
                               warnings, warnings,
                               said=run_said(report, warnings), sigmas=sigmas)
    return RunShown(rep, folder, drawing, doc)


def write_page(source: str, output: str, *, document: dict[str, Any] | None = None,
               sigma: Sequence[float] | None = None) -> str:
    """Writes the page of the run at `source` (`document` and `sigma` as
    for read_run). Returns what was written, for the user."""
    if not output.lower().endswith((".html", ".htm")):
        raise Fault(f"'{output}': la pagina deve finire in .html")
    run = read_run(source, output, document=document, sigma=sigma)
    rep, folder = run.report, run.folder
    # matplotlib and ezdxf only once the command line is right.
    from ..page.svg_drawing import svg_drawing
    from ..page.web_page import PointRow, web_page
    from ..pictures.drawing_units import unit
    from ..pictures.fit_picture import run_figure
    from ..pictures.residual_plot import png_bytes, residual_figure
    from ..readers.run_units import run_unit_code
    from .esporta import run_provenance

    fig, ax, box, _ = run_figure(run.drawing, width=DRAWING_WIDTH, vector=True)
    picture = svg_drawing(fig, ax, box)
    drawing_unit = unit(run_unit_code(folder, rep.input_name))
    residuals = png_bytes(residual_figure(rep, drawing_unit, dpi=RESIDUALS_DPI, folder=folder), RESIDUALS_DPI)
    found = run_provenance(rep, folder)
    rows = [PointRow(p.x, p.y, p.residual, p.class_name, None if found is None else point_name(found, k, i))
            for k, table in enumerate(rep.points) for i, p in enumerate(table)]
    text = web_page(run.doc, rows, picture, residuals, title=run.title, unit=drawing_unit)
    write_atomically(output, text)
    size = len(text.encode("utf-8"))
    return f"{output}: pagina di {sum(rep.npt)} punti in {len(rep.npt)} curve, {size / 1e6:.1f} MB"
