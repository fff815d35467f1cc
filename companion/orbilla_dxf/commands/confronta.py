"""`orbilla-dxf confronta RUN_A RUN_B`: two epochs of one section compared,
parameter by parameter, from the two runs' JSON exports: the change B - A,
its standard error and a two-sided test (model/epoch_difference.py), in
confronto.csv, confronto.json and the page confronto.html of a folder, and
a few lines on the console that say first whether the section moved."""
from __future__ import annotations

import argparse
import os
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from ..core.atomic_write import write_atomically
from ..core.console import say
from ..core.fault import Fault
from ..core.input_files import refuse_input_as_output
from ..core.italian_argparse import real_number
from ..core.orbilla_warnings import print_warning
from ..core.same_file import file_key
from ..core.staging import settle_run
from ..readers.run_units import REPORT_FILE
from ..model.epoch_difference import LEVEL, MATCHED_WORDS, Comparison, compare, row_name

if TYPE_CHECKING:
    from ..readers.run_document import RunDocument

SUMMARY = "confronta due epoche di una sezione: di quanto si e' mossa, oltre il rumore o no"

DESCRIPTION = """Due epoche di una sezione a confronto.

CORSA_A e CORSA_B sono due corse di adatta (la cartella o il suo JSON
NOME.json, come lo scrive 'orbilla-dxf esporta'), A la prima epoca e B la
seconda. Per ogni parametro condiviso (c, centro X e Y, rotazione, questa a
meno di mezzi giri con la differenza tra -90 e 90 gradi) e per ogni curva
presente in entrambe (semiassi a e b) scrive i due valori, la differenza
B - A, il suo errore standard dalle due corse, radice di (sA^2 + sB^2), e
z = differenza / errore standard, con un test bilaterale al livello
--livello (predefinito 5 %). Le due epoche sono prese come rilievi
indipendenti: errori comuni alle due (gli stessi punti d'appoggio) rendono
il test troppo indulgente se correlati positivamente, troppo severo se
negativamente.
Molti parametri provati insieme ne danno alcuni significativi per caso: il
riassunto dice quanti se ne attendono (test fatti per livello), e la
sezione e' detta mossa ("movimento significativo") quando un parametro
supera il livello diviso per il numero dei test (Bonferroni).
Le curve si appaiano per codice della curva (la colonna --curva di una
lista) se tutte le curve delle due corse ne hanno uno, se no per layer se
in ciascuna corsa i layer sono tutti diversi, se no per ordine, con un
avviso; le curve di una sola corsa sono elencate. Un parametro senza errore
standard in una delle corse ha la differenza ma il test "non determinabile",
con il motivo. Le due corse devono essere nella stessa unita' del disegno
($INSUNITS dell'ingresso): se no il confronto e' rifiutato.
Scrive confronto.csv, confronto.json e la pagina confronto.html nella
cartella --cartella (predefinita: confronto), che non puo' essere quella di
una delle corse."""

DEFAULT_FOLDER = "confronto"
PAGE_FILE = "confronto.html"
OUTPUT_NAMES = ("confronto.csv", "confronto.json", PAGE_FILE)


def percent_level(text: str) -> float:
    value = real_number(text)
    if not 0.0 < value <= 50.0:
        raise argparse.ArgumentTypeError(f"{text!r}: il livello e' una percentuale oltre 0 e al piu' 50")
    return value / 100.0


def register(subparsers: argparse._SubParsersAction, common: argparse.ArgumentParser) -> None:
    x = subparsers.add_parser("confronta", description=DESCRIPTION, parents=[common], help=SUMMARY)
    x.add_argument("run_a", metavar="CORSA_A", help="la prima epoca: cartella di una corsa di adatta o il suo JSON")
    x.add_argument("run_b", metavar="CORSA_B", help="la seconda epoca, come CORSA_A")
    x.add_argument("--cartella", dest="folder", metavar="CARTELLA", default=DEFAULT_FOLDER,
                   help=f"dove scrivere confronto.csv, .json e .html (predefinita: {DEFAULT_FOLDER})")
    x.add_argument("--livello", dest="level", metavar="P", type=percent_level, default=LEVEL,
                   help="il livello del test bilaterale in percento (predefinito 5)")


def run(args: argparse.Namespace) -> None:
    for path in (args.run_a, args.run_b):
        settle_run(path)
    done = compare_runs(args.run_a, args.run_b, args.folder, level=args.level)
    for w in done.document["warnings"]:
        print_warning(w)
    say(done.summary)


@dataclass(frozen=True)
class Compared:
    comparison: Comparison
    document: dict[str, Any]
    summary: str     # the console's lines; the warnings are the document's


def same_unit(a: RunDocument, b: RunDocument) -> list[str]:
    """Refuses runs in different units; a warning where one names none."""
    from ..pictures.drawing_units import unit
    ua, ub = unit(a.unit_code), unit(b.unit_code)
    if ua.code and ub.code and ua != ub:
        raise Fault(f"le due corse non sono nella stessa unita': '{a.path}' in {ua.name}, '{b.path}' in {ub.name}; "
                    "rifarne una nell'unita' dell'altra")
    if bool(ua.code) != bool(ub.code):
        return ["una delle due corse non dice l'unita' del disegno: il confronto la suppone la stessa"]
    return []


def refuse_run_folder(folder: str, runs: list[RunDocument]) -> None:
    """The comparison's files go beside no run's: a run's folder holds what adatta wrote."""
    for r in runs:
        home = os.path.dirname(r.path) or "."
        if os.path.isfile(os.path.join(home, REPORT_FILE)) and file_key(folder) == file_key(home):
            raise Fault(f"'{folder}' e' la cartella della corsa '{r.path}': scegliere un'altra cartella con "
                        "--cartella")


def run_words(r: RunDocument) -> dict[str, Any]:
    return {"path": r.path, "input": r.input_name}


def compare_runs(path_a: str, path_b: str, folder: str, *, level: float = LEVEL) -> Compared:
    """Compares the runs at `path_a` (epoch A) and `path_b` (B) and writes the
    three files into `folder`, made if need be."""
    from ..readers.run_document import read_run_document
    a, b = read_run_document(path_a), read_run_document(path_b)
    if file_key(a.path) == file_key(b.path):
        raise Fault(f"'{path_a}' e '{path_b}' sono la stessa corsa")
    warnings = same_unit(a, b)
    outputs = [os.path.join(folder, name) for name in OUTPUT_NAMES]
    for output in outputs:
        refuse_input_as_output([a.path, b.path], output)
    refuse_run_folder(folder, [a, b])
    comparison = compare(a.epoch, b.epoch, level=level)
    if comparison.matching.by == "order":
        warnings.append("le curve non hanno codici ne' layer comuni e diversi tra loro: appaiate per ordine")
    warnings += [f"corsa {name}: {w}" for name, r in (("A", a), ("B", b)) for w in r.warnings]
    from ..page.comparison_page import comparison_page
    from ..pictures.drawing_units import unit
    from .comparison_files import comparison_document, csv_text
    from .esporta import json_text
    doc = comparison_document(comparison, run_words(a), run_words(b), warnings)
    title = f"Confronto di due epoche: {a.input_name} e {b.input_name}"
    texts = (csv_text(comparison), json_text(doc), comparison_page(doc, unit(a.unit_code or b.unit_code), title=title))
    if not os.path.isdir(folder):
        try:
            os.makedirs(folder)
        except OSError as e:
            raise OSError(e.errno, e.strerror, folder) from None
    for output, text in zip(outputs, texts):
        write_atomically(output, text)
    return Compared(comparison, doc, summary_lines(comparison, folder))


def summary_lines(c: Comparison, folder: str) -> str:
    largest = c.largest()
    if largest is None:
        head = "MOVIMENTO NON DETERMINABILE: nessun parametro ha errori standard in entrambe le corse"
    else:
        most = f"{row_name(largest.parameter, largest.curve)}, differenza {largest.difference:.6g} " \
               f"(z = {largest.z:.3g})"
        head = (f"MOVIMENTO SIGNIFICATIVO: piu' di tutto {most}" if c.moved
                else f"Nessun movimento significativo: il cambiamento piu' grande e' {most}")
    only = len(c.matching.only_a) + len(c.matching.only_b)
    ending = "o" if c.significant == 1 else "i"
    lines = [head,
             f"{c.tests} test al {100 * c.level:.4g} % (bilaterali, epoche prese come rilievi indipendenti): "
             f"{c.significant} significativ{ending} pres{ending} uno per uno, "
             f"{c.expected_by_chance:.3g} attesi per caso; "
             f"mossa se uno supera il {100 * c.family_level:.3g} % (Bonferroni)",
             f"Curve appaiate {MATCHED_WORDS[c.matching.by]}: {len(c.matching.pairs)}"
             + (f", {only} in una sola corsa" if only else "")]
    lines.append(f"Scritti in {folder}: " + ", ".join(OUTPUT_NAMES))
    return "\n".join(lines)
