"""`orbilla-dxf rapporto CARTELLA_O_RAPPORTO OUTPUT.pdf`: the report of a
run that a surveyor prints, signs and hands on: A4 pages with the input's
provenance, the family with its standard errors and units, the figures
derived from it, the check of
the optimum, every warning, the suspects, the picture of the drawing with
its coordinates and the residual plots, every font embedded.

It reads what pagina reads and shows the same numbers: those of esporta's
JSON document, written as the page writes them."""
from __future__ import annotations

import argparse
from collections.abc import Sequence
from typing import Any

from ..core.atomic_write import write_atomically
from ..core.console import say
from ..core.fault import Fault
from ..core.staging import settle_run
from .expected_precision import add_sigma_option, sigma_values
from .pagina import read_run

SUMMARY = "da una corsa di orbilla a un rapporto PDF da stampare e firmare"

DESCRIPTION = """Un rapporto PDF della corsa, in pagine A4 con i caratteri inclusi.

Legge cio' che legge 'orbilla-dxf pagina': il rapporto orbilla.txt
(CARTELLA_O_RAPPORTO: la cartella della corsa o il rapporto stesso), il
disegno orbilla.dxf accanto, il file dei coefficienti orbilla.coe, per gli
errori standard il file d'ingresso che il rapporto nomina e gli avvisi dal
file avvisi.txt accanto, se c'e'.
USCITA, che deve finire in .pdf, contiene: la provenienza (il file
d'ingresso, le curve e i punti), la tabella della famiglia con gli errori
standard e le unita', le grandezze derivate (fuochi, b, eccentricita', area
e perimetro, con i loro errori), la stima pesata, il test globale della
varianza (con --sigma o la precisione registrata da adatta), la verifica
dell'ottimo,
gli avvisi, i punti sospetti e le curve che non sembrano della famiglia, lo
spazio per luogo, data e firma, poi il disegno con le coordinate e gli
scarti di ogni curva. I numeri sono quelli di 'orbilla-dxf esporta', scritti come nella
pagina web."""

# What adatta writes beside the page.
REPORT_PDF = "rapporto.pdf"


def register(subparsers: argparse._SubParsersAction, common: argparse.ArgumentParser) -> None:
    r = subparsers.add_parser("rapporto", description=DESCRIPTION, parents=[common], help=SUMMARY)
    r.add_argument("source", metavar="CARTELLA_O_RAPPORTO",
                   help="la cartella della corsa o il suo rapporto orbilla.txt")
    r.add_argument("output", metavar="USCITA.pdf", help="il rapporto PDF da scrivere")
    add_sigma_option(r)


def run(args: argparse.Namespace) -> None:
    settle_run(args.source)
    say(write_report(args.source, args.output, sigma=sigma_values(args.sigma)))


def write_report(source: str, output: str, *, document: dict[str, Any] | None = None,
                 sigma: Sequence[float] | None = None) -> str:
    """Writes the PDF report of the run at `source`; `document` is its JSON
    export when the caller has made it (as adatta has), else it is made as
    for the page, with the test of the variance factor for `sigma`.
    Returns what was written, for the user."""
    if not output.lower().endswith(".pdf"):
        raise Fault(f"'{output}': il rapporto deve finire in .pdf")
    shown = read_run(source, output, document=document, sigma=sigma)
    # matplotlib only once the command line is right.
    from ..pictures.drawing_units import unit
    from ..readers.run_units import run_unit_code
    from ..report_pdf.report_document import report_pdf
    rep = shown.report
    data, pages = report_pdf(shown, unit(run_unit_code(shown.folder, rep.input_name)), title=shown.title)
    write_atomically(output, data)
    return f"{output}: rapporto di {pages} pagine A4, {sum(rep.npt)} punti in {len(rep.npt)} curve"
