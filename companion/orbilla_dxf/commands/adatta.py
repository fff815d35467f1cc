"""`orbilla-dxf adatta INPUT...`: from drawings and point lists to checked
results in one folder: the input prepared for orbilla, the starting
values estimated from its points, orbilla run on them with its console
output and warnings kept, the picture and the drawing for CAD of its
result, and a short summary.

One adatta at a time works in a folder, and its files appear there all
together or not at all: on a refusal, a fault of orbilla (whose exit
status it gives) or a signal the folder is as it was."""
from __future__ import annotations

import argparse
import contextlib
import functools
import json
import math
import os
import re
import signal
import subprocess
from collections.abc import Callable, Iterator, Sequence
from typing import TYPE_CHECKING, Any

from ..core.atomic_write import write_atomically
from ..core.child_process import run_to_end
from ..core.console import say
from ..core.drawing_scale import length_text
from ..core.fault import Fault, os_reason
from ..core.input_files import refuse_input_as_output
from ..core.folder_lock import folder_lock
from ..core.italian_argparse import integer
from ..core.orbilla_warnings import print_warning, read_warnings
from ..core.run_warnings import RECORD_FILE, RunWarning, grouped_lines, write_record
from ..core.program import find_program, fits_the_system, program_from
from ..core.read_once import reading_once
from ..core.same_file import lies_within
from ..core.staging import Staging, check_target, finish_or_discard, leftovers, replaceable, staging
from .expected_precision import PRECISION_FILE, add_sigma_option, per_curve, record_text
from ..readers.provenance import SIDECAR_SUFFIX
from .fit_options import DEFAULT_ROUNDS, FitOptions, options_of
from .prepara import add_prepara_options, prepare
from .stima import estimate_file

if TYPE_CHECKING:
    from ..model.fit_check import FitCheck
    from .discard_rounds import Round
    from ..readers.report import Report

SUMMARY = "prepara, stima, esegue orbilla e ne mostra il risultato, in una cartella"

DESCRIPTION = """Da disegni e liste di punti ai risultati di orbilla, in una cartella.

Prepara gli ingressi come 'orbilla-dxf prepara' (stesse opzioni) in
curve.dxf, ne stima i valori iniziali in stima.coe come 'orbilla-dxf
stima', esegue orbilla su stima.coe e ne tiene l'uscita in console.txt e
gli avvisi in avvisi.txt, scrive l'immagine (NOME.png) e il disegno per i
programmi CAD (NOME_cad.dxf) come 'orbilla-dxf mostra', per ogni ingresso
che e' un disegno DXF una sua copia con la famiglia (DISEGNO_con_ellissi.dxf)
come 'mostra --nel-disegno', il grafico degli
scarti (NOME_scarti.png) come 'mostra --scarti', il JSON e il CSV della
corsa (NOME.json, NOME.csv) come 'orbilla-dxf esporta', la pagina web
(NOME.html) come 'orbilla-dxf pagina' e il rapporto da stampare e firmare
(rapporto.pdf) come 'orbilla-dxf rapporto', e riassume il risultato. Ogni
avviso della corsa (della stima, di orbilla, dei controlli, della
verifica, dei giri) e' nel riassunto, nel JSON e nella pagina, con le
stesse parole, e in avvisi_corsa.json, da cui li riprendono esporta e
pagina eseguiti da soli sulla cartella. NOME e la cartella predefinita prendono il \
nome del primo
ingresso; una cartella che contiene gia' dei file viene rifiutata senza
--sovrascrivi, e nessun ingresso viene sovrascritto. Con --sovrascrivi
la cartella tiene poi i soli risultati di questa corsa, accanto ai file
dell'utente: quello che una corsa precedente ha lasciato con i nomi che
adatta scrive (giri, loro ingressi, liste, prima corsa e valori rifiniti)
e che questa non scrive viene
tolto. orbilla si cerca
accanto a orbilla-dxf, poi nel PATH, oppure lo si indica con --programma.
Se orbilla si ferma con un errore, lo stato d'uscita e' il suo.

Dopo la corsa verifica che orbilla sia finito all'ottimo (ricerca
assestata, ogni semiasse oltre la distanza centro fuoco, gradiente nullo,
curvatura positiva); se no ne rifinisce i valori ai minimi quadrati in
rifinita.coe, sposta la prima corsa in prima_corsa e riesegue orbilla da
quei valori. Controlla poi ogni punto (i punti sospetti di essere sviste
vanno in sospetti.csv) e ogni curva (una che non sembra della famiglia e'
nominata in un avviso). Con --scarta lascia fuori i punti sospetti, e con
--scarta-curve anche quelle curve, in un nuovo ingresso (curve_giro2.dxf,
...) e rifa' la corsa, a giri, finche' non resta nulla da scartare o per
al piu' --giri giri; i risultati dei giri prima dell'ultimo vanno nelle
sottocartelle giro1, ..., e scartati.csv elenca ogni punto lasciato fuori
con il suo giro. Con --sigma (la precisione attesa dei punti, una o una per
curva) fa il test globale della varianza e scrive la precisione in
precisione.txt, dove esporta e pagina la ritrovano.

Una sola esecuzione per cartella (ne' un altro adatta ne' un orbilla vi
lavorano intanto); i file vi compaiono tutti insieme quando ogni passo e'
riuscito: se un passo non riesce, orbilla si ferma o il comando viene
interrotto (Ctrl-C, SIGTERM, SIGHUP), la cartella resta com'era. Anche se
il comando viene ucciso (kill -9, memoria esaurita) mentre sposta i file,
il prossimo comando che apre la cartella completa lo spostamento grazie a
un giornale nella cartella nascosta: mai un misto di due corse."""


def register(subparsers: argparse._SubParsersAction, common: argparse.ArgumentParser) -> None:
    a = subparsers.add_parser("adatta", description=DESCRIPTION, parents=[common], help=SUMMARY)
    a.add_argument("inputs", nargs="+", metavar="INGRESSO",
                   help="un disegno DXF o una lista di punti; piu' file danno un solo disegno")
    a.add_argument("--cartella", dest="folder", metavar="CARTELLA",
                   help="la cartella dei risultati (predefinita: il nome del primo ingresso senza estensione)")
    a.add_argument("--sovrascrivi", dest="overwrite", action="store_true",
                   help="usa anche una cartella che contiene gia' dei file, sovrascrivendoli")
    a.add_argument("--programma", dest="program", metavar="PERCORSO", help="il programma orbilla da eseguire")
    add_fit_options(a)


def add_fit_options(a: argparse.ArgumentParser) -> None:
    """What adatta is asked to do with an input, which a batch asks of each
    of its inputs: its folder, program and overwriting are the batch's."""
    a.add_argument("--scarta", dest="discard", action="store_true",
                   help="lascia fuori i punti sospetti e rifa' la corsa finche' non ce ne sono piu'")
    a.add_argument("--scarta-curve", dest="discard_curves", action="store_true",
                   help="con --scarta lascia fuori anche le curve che non sembrano della famiglia")
    a.add_argument("--giri", dest="rounds", type=integer, default=DEFAULT_ROUNDS, metavar="N",
                   help=f"con --scarta, al piu' N corse in tutto (predefinito {DEFAULT_ROUNDS})")
    add_sigma_option(a)
    add_prepara_options(a)


def run(args: argparse.Namespace) -> None:
    fit_in_folder(options_of(args))


NOTHING_DISCARDED = "Giri: 1, nessun punto da scartare"
CURVES_FILE = "curve.dxf"
PROVENANCE_FILE = CURVES_FILE + SIDECAR_SUFFIX
COEFFICIENT_FILE = "stima.coe"
CONSOLE_FILE = "console.txt"
WARNINGS_FILE = "avvisi.txt"
REPORT_FILE = "orbilla.txt"
ORBILLA_OUTPUTS = (REPORT_FILE, "orbilla.coe", "orbilla.dxf")


def result_stem(inputs: Sequence[str]) -> str:
    """The name the results take, and the folder by default: the first input's, without its extension."""
    return os.path.splitext(os.path.basename(inputs[0]))[0] or "orbilla"


def result_names(inputs: Sequence[str], folder: str | None) -> tuple[str, str, str]:
    """The folder (by default named after the first input) and the names of
    the picture and of the drawing for CAD in it."""
    stem = result_stem(inputs)
    return folder if folder is not None else stem, f"{stem}.png", f"{stem}_cad.dxf"


def sendable_names(inputs: Sequence[str]) -> tuple[str, str, str, str, str]:
    """The results a person reads or sends on without the tools: the web
    page, the JSON and the CSV of esporta, the residual plot, the PDF report."""
    from .rapporto import REPORT_PDF
    stem = result_stem(inputs)
    return f"{stem}.html", f"{stem}.json", f"{stem}.csv", f"{stem}_scarti.png", REPORT_PDF


def drawing_copies(inputs: Sequence[str]) -> tuple[list[tuple[str, str]], list[str]]:
    """The user's drawings among the inputs, each with the name of its
    copy with the family, and a line for each drawing left without one: a
    later drawing whose copy would take an earlier one's name."""
    from ..pictures.drawing_copy import copy_name
    from .prepara import is_drawing
    copies: dict[str, str] = {}
    left = []
    for path in inputs:
        if not is_drawing(path):
            continue
        name = copy_name(path)
        if name in copies:
            left.append(f"{path}: nessuna copia con le ellissi, {name} e' la copia di {copies[name]}")
        else:
            copies[name] = path
    return [(path, name) for name, path in copies.items()], left


def make_folder(folder: str) -> bool:
    """Whether the folder had to be made; refuses a name that is no folder."""
    if os.path.exists(folder) and not os.path.isdir(folder):
        raise Fault(f"'{folder}' non e' una cartella: sceglierne un'altra con --cartella")
    try:
        os.makedirs(folder)
    except FileExistsError:
        return False
    except OSError as e:
        raise Fault(f"impossibile creare la cartella '{folder}': {os_reason(e)}") from None
    return True


@contextlib.contextmanager
def locked_results(folder: str) -> Iterator[None]:
    """The results' folder, made if need be, locked for the block; one made
    for nothing (the block did not end well) goes, one that was there stays."""
    made = make_folder(folder)
    with folder_lock(folder):
        try:
            yield
        except BaseException:
            if made:
                with contextlib.suppress(OSError):
                    os.rmdir(folder)
            raise


def check_folder(folder: str, inputs: Sequence[str], names: Sequence[str], written: Sequence[str], *,
                 overwrite: bool = False) -> None:
    """Refuses a folder that holds files, unless they may be overwritten,
    and, even so, one where a result (`names`, a round's) would replace an
    input or a folder holding one, or where what is there is no file that
    a result it surely writes (`written`) can replace. What
    an adatta killed outright left is dealt with first: the lock is held, so
    no run of the companion uses it."""
    finish_or_discard(folder)
    for name in leftovers(folder):
        with contextlib.suppress(OSError):
            os.remove(os.path.join(folder, name))
    for name in own_entries(folder, names):
        refuse_input_within(inputs, os.path.join(folder, name))
    if os.listdir(folder) and not overwrite:
        raise Fault(f"la cartella '{folder}' non e' vuota: sceglierne un'altra con --cartella "
                    "o permettere di sovrascriverne i file con --sovrascrivi")
    for name in written:
        check_target(os.path.join(folder, name), folder=False)


def refuse_input_within(inputs: Sequence[str], target: str) -> None:
    """Refuses a result at `target` that is an input, or a folder that holds one."""
    refuse_input_as_output(inputs, target)
    for path in inputs:
        if lies_within(path, target):
            # Named where it lies in the results' folder, as the user reaches it.
            inside = os.path.relpath(os.path.realpath(path), os.path.realpath(target))
            refuse_input_as_output([path], os.path.join(target, inside))


def numbered(pattern: str) -> str:
    """A round's name pattern ("giro{}") as a regular expression of its names."""
    return re.escape(pattern).replace(re.escape("{}"), "[1-9][0-9]*")


def own_entries(folder: str, names: Sequence[str]) -> list[str]:
    """The entries of `folder` that bear a name adatta writes: `names`, and
    the rounds' inputs, coefficient files and folders of any count."""
    from .discard_rounds import ROUND_COEFFICIENTS, ROUND_FOLDER, ROUND_INPUT
    patterns = (ROUND_INPUT, ROUND_INPUT + SIDECAR_SUFFIX, ROUND_COEFFICIENTS, ROUND_FOLDER)
    rounds = re.compile("|".join(numbered(p) for p in patterns))
    return [n for n in sorted(os.listdir(folder)) if n in names or rounds.fullmatch(n)]


def stale_entries(folder: str, names: Sequence[str], written: Sequence[str]) -> list[str]:
    """What an earlier run of any options left that this run does not
    write: removed as part of its commit, so that the folder holds this
    run's results alone. An entry of another kind than adatta makes there
    (a folder named as a list) is the user's and stays."""
    from .discard_rounds import ROUND_FOLDER
    from .polish_round import POLISH_FOLDER
    folders = re.compile(f"{numbered(ROUND_FOLDER)}|{re.escape(POLISH_FOLDER)}")
    return [n for n in own_entries(folder, names) if n not in written
            and replaceable(os.path.join(folder, n), folder=bool(folders.fullmatch(n)))]


def run_orbilla(program: str, folder: str, coefficients: str = COEFFICIENT_FILE) -> subprocess.CompletedProcess[bytes]:
    """Runs orbilla in `folder` on the coefficient file; one more line
    answers the RETURN it waits for after a fault. A fault of orbilla is
    passed on with its status and its error line, whatever else fails."""
    try:
        completed = run_to_end([program_from(program, folder)], cwd=folder, stdin=f"{coefficients}\n\n".encode())
    except OSError as e:
        # Not a program the system can start (no interpreter line, another
        # machine's binary): the command line's OSError would say "write".
        shown = program if fits_the_system(program) else os.path.relpath(program)
        raise Fault(f"impossibile eseguire '{shown}': {os_reason(e)}") from None
    status = completed.returncode
    if status < 0:
        raise Fault(f"orbilla e' stato terminato dal segnale {signal.Signals(-status).name}", status=128 - status)
    if status != 0:
        errors = completed.stderr.decode("latin-1").splitlines()
        line = next((e for e in reversed(errors) if e.startswith("Errore")), f"stato d'uscita {status}")
        raise Fault(f"orbilla si e' fermato: {line}", status=status)
    return completed


def make_results(folder: str, pictures: tuple[str, str], names: Sequence[str], before: list[RunWarning],
                 check: FitCheck, after: Sequence[RunWarning] = (),
                 copies: Sequence[tuple[str, str]] = ()) -> tuple[dict[str, Any], list[str]]:
    """The picture and the drawing for CAD, the page, the JSON (with
    orbilla's warnings), the CSV, the residual plot and the PDF report of
    the run in `folder`, and the record of its warnings: `before` the
    verification's (the estimate's, orbilla's, the check's), then those,
    then `after` (the rounds'). `check` is the run's, whose warnings and
    list adatta gives itself. Each of the user's drawings in `copies` is
    copied under its name with the family. Returns the JSON's content and
    the lines that say what each copy holds.

    Each file but the JSON and the record is made in a process of its own,
    at once with the others, once orbilla's drawing is read: the pictures
    from the start, the rest once the JSON is written, so that they start
    from its reading and figures."""
    # matplotlib and ezdxf only once orbilla has run.
    from ..core.forked_steps import ForkedSteps
    from ..core.run_warnings import tagged
    from ..pictures.cad_drawing import write_cad_drawing
    from ..pictures.fit_picture import draw_picture, drawing_read
    from ..pictures.residual_plot import residual_plot
    from .esporta import export
    from .pagina import write_page
    from .rapporto import write_report
    drawing = os.path.join(folder, "orbilla.dxf")
    picture, cad = (os.path.join(folder, name) for name in pictures)
    page, json_name, csv_name, residuals, report = (os.path.join(folder, name) for name in names)
    listed: list[RunWarning] = []

    def said(_: FitCheck, told: list[str]) -> list[RunWarning]:
        listed[:] = before + tagged("verification", told) + list(after)
        return listed
    # orbilla's drawing, which the pictures, the page and the report all
    # draw, is read before they part.
    drawing_read(drawing)
    with ForkedSteps() as steps:
        # Each named by its file, should its process end without a word.
        steps.start(pictures[0], lambda: draw_picture(drawing, picture))
        steps.start(pictures[1], lambda: write_cad_drawing(drawing, cad))
        try:
            # The verification's warnings are told once, by adatta, from the list.
            export(folder, json_name, warnings_path=os.path.join(folder, WARNINGS_FILE), check=check,
                   warn=lambda _: None, said=said)
        except Fault:
            # Made one after the other, the pictures' own refusal came first.
            steps.results()
            raise
        with open(json_name, encoding="utf-8") as f:
            doc: dict[str, Any] = json.load(f)
        steps.start(names[2], lambda: export(folder, csv_name, check=check))
        steps.start(names[3], lambda: residual_plot(drawing, residuals))
        steps.start(names[0], lambda: write_page(folder, page, document=doc))
        # The JSON just written is the report's document too: not made again.
        steps.start(names[4], lambda: write_report(folder, report, document=doc))
        for path, name in copies:
            steps.start(name, functools.partial(copy_drawing, folder, path, name, doc))
        copied = steps.results()[6:]
    write_record(os.path.join(folder, REPORT_FILE), listed)
    return doc, copied


def copy_drawing(folder: str, path: str, name: str, document: dict[str, Any]) -> str:
    """The user's drawing `path` copied into `folder` as `name` with the
    family of esporta's `document`; returns the line that says what it holds."""
    from ..pictures.drawing_copy import copy_summary, write_drawing_copy
    return copy_summary(name, path, write_drawing_copy(path, os.path.join(folder, name), document))


def weighted_summary(weighted: dict[str, Any] | None, json_name: str) -> list[str]:
    """The weighted estimate beside orbilla's, in a few lines."""
    head = "Stima pesata con il rumore di ogni curva"
    if weighted is None:
        return [f"{head}: non calcolata, l'adattamento pesato non converge"]
    if weighted["equal_noise"]:
        return [f"{head}: le curve hanno lo stesso rumore, coincide con il risultato ({json_name})"]
    s, e = weighted["shared"], weighted["standard_errors"] or {}

    def row(name: str, value: float, error: float | None) -> str:
        told = "non determinato" if error is None else f"{error:.3g}"
        return f"  {name:28s}{value:14.6f}  errore standard {told}"

    lines = [f"{head} (pesi 1/sigma^2; i rumori delle curve differiscono, da preferire al risultato; "
             f"{json_name}, 'weighted'):",
             row("Distanza centro fuoco", s["c"], e.get("c")), row("Centro X", s["cx"], e.get("cx")),
             row("Centro Y", s["cy"], e.get("cy")),
             row("Rotazione in gradi (orbilla)", s["rotation_deg_cw"], e.get("rotation_deg_cw"))]
    axes_errors = e.get("a") or [None] * len(weighted["curves"])
    for k, (curve, error) in enumerate(zip(weighted["curves"], axes_errors), start=1):
        lines.append(row(f"Curva {k:3d}: semiasse maggiore", curve["a"], error) + f", rumore {curve['sigma']:.3g}")
    return lines


def fit_summary(folder: str, rep: Report, warnings: Sequence[RunWarning], files: list[str],
                sendable: Sequence[str] = (), reasons: Sequence[str] = (),
                weighted: dict[str, Any] | None = None, optimum: Sequence[str] = (),
                copied: Sequence[str] = ()) -> str:
    """The summary; `warnings` are the run's (the rounds' are said by the
    line of the rounds), `optimum` the lines of the check of the run's end,
    `copied` those of the copies of the user's drawings."""
    from ..model.determination import REASON_WORDS
    from ..model.family import fold_half_turn_degrees
    s = dict(rep.shared, rotation_deg_cw=fold_half_turn_degrees(rep.shared["rotation_deg_cw"]))
    verdict = f" NON DETERMINATO ({'; '.join(REASON_WORDS[r] for r in reasons)})" if reasons else ""

    def length(v: float) -> str:
        return length_text(v, 14, scaled=bool(rep.scale))

    lines = ["", f"Risultato di orbilla in {folder}:{verdict}",
             f"Scarto quadratico medio       {length(rep.rms)}",
             f"Distanza centro fuoco         {length(s['c'])}",
             f"Centro X                      {length(s['cx'])}",
             f"Centro Y                      {length(s['cy'])}",
             f"Rotazione in gradi (orbilla)  {s['rotation_deg_cw']:14.6f}  oraria",
             f"Rotazione in gradi (CAD)      {-s['rotation_deg_cw']:14.6f}  antioraria"]
    for k, (a, b) in enumerate(zip(rep.a, rep.b), start=1):
        lines.append(f"Curva {k:3d}: semiasse maggiore {length(a)}, minore {length(b)}")
    lines += optimum
    if sendable:
        lines += weighted_summary(weighted, sendable[1])
    lines += grouped_lines(warnings, ("estimate", "orbilla", "check", "verification"))
    lines += copied
    lines.append("File: " + ", ".join(files))
    if sendable:
        page, json_name, csv_name, residuals, report = sendable
        lines.append(f"Da leggere o inviare: {page} (pagina web, si apre in un browser senza i programmi), "
                     f"{json_name} e {csv_name} (famiglia con errori standard, punti con scarti), "
                     f"{residuals} (scarti di ogni curva), {report} (rapporto da stampare e firmare)")
    return "\n".join(lines)


def own_names(inputs: Sequence[str]) -> tuple[list[str], list[str]]:
    """The files every run on `inputs` writes, and every name one may write
    in its folder: those and the lists, the first run and polished values
    of one not at an optimum, the precision."""
    from .blunder_lists import DISCARDED_FILE, SUSPECTS_FILE
    from .polish_round import POLISH_COEFFICIENTS, POLISH_FOLDER
    _, picture, cad = result_names(inputs, None)
    copies, _ = drawing_copies(inputs)
    files = [CURVES_FILE, PROVENANCE_FILE, COEFFICIENT_FILE, *ORBILLA_OUTPUTS, CONSOLE_FILE, WARNINGS_FILE,
             RECORD_FILE, picture, cad, *(name for _, name in copies), *sendable_names(inputs)]
    return files, files + [SUSPECTS_FILE, DISCARDED_FILE, POLISH_COEFFICIENTS, POLISH_FOLDER, PRECISION_FILE]


def fit_in_folder(options: FitOptions, *, warn: Callable[[str], None] = print_warning,
                  tell: Callable[[str], None] = say) -> None:
    """Gives to `tell` what was taken from the inputs as soon as it is
    known and the summary once the results are in place, then to `warn`
    the check's and the verification's warnings. Raises Fault on a refusal
    and on a run of orbilla that faults (with its exit status). Every file
    is made in a hidden folder inside the results' folder, held locked from
    before the first file is read, and moved into place when every step
    succeeded: on a refusal, a fault or a signal the folder is as it was.
    The expected precision of the points, where given, is recorded in the
    folder for the test of the variance factor."""
    inputs = options.inputs
    program = find_program(options.program)
    folder, picture, cad = result_names(inputs, options.folder)
    sendable = sendable_names(inputs)
    copies, uncopied = drawing_copies(inputs)
    files, names = own_names(inputs)
    # What is said before the files are in place must not stop the run: a
    # standard output that cannot be written is told once they are.
    unsaid: list[Fault] = []

    def tell_early(text: str) -> None:
        if not unsaid:
            try:
                tell(text)
            except Fault as e:
                unsaid.append(e)
    with locked_results(folder):
        check_folder(folder, inputs, names, files, overwrite=options.overwrite)
        # The steps read the run's report, input and drawing once.
        with staging(folder) as stage, reading_once():
            summary, warnings = fit_staged(options, stage, program, (picture, cad), files, sendable,
                                           tell=tell_early, copies=copies, uncopied=uncopied)
            # Lists and rounds left by an earlier run would speak of this one.
            stage.commit(files, stale=stale_entries(folder, names, files))
    if unsaid:
        raise unsaid[0]
    tell(summary)
    for w in warnings:
        warn(w)


def fit_staged(options: FitOptions, stage: Staging, program: str, pictures: tuple[str, str], files: list[str],
               sendable: Sequence[str], *, tell: Callable[[str], None],
               copies: Sequence[tuple[str, str]] = (), uncopied: Sequence[str] = ()) -> tuple[str, list[str]]:
    """Every step and every round, its files made in the hidden folder;
    returns the summary and the warnings adatta tells itself (the check's
    and the verification's), and adds to `files` what the check and the
    rounds made. `copies` are the user's drawings and the names of their
    copies with the last round's family, `uncopied` the lines for those
    left without."""
    from .discard_rounds import ROUND_COEFFICIENTS, ROUND_FOLDER, ROUND_INPUT, checked_round, discard_rounds
    from .blunder_lists import DISCARDED_FILE, SUSPECTS_FILE
    from ..core.run_warnings import from_document, of_source, tagged
    from ..model.verdict import summary_lines
    from .polish_round import POLISH_COEFFICIENTS, POLISH_FOLDER, polish_round
    prepared = prepare(options.inputs, stage.path(CURVES_FILE), options.selection, every=options.every,
                       columns=options.columns, curve_column=options.curve_column,
                       shown=os.path.join(stage.folder, CURVES_FILE))
    # What was taken from the inputs is said at once; the line naming the
    # file written (the last), only once the files are in place.
    taken, _, written = prepared.rpartition("\n")
    tell(taken)
    if not os.path.isfile(stage.path(PROVENANCE_FILE)):
        files.remove(PROVENANCE_FILE)   # prepara said why
    est, curves, estimate_warnings = estimate_file(stage.path(CURVES_FILE), stage.path(COEFFICIENT_FILE), CURVES_FILE)
    # Refused before orbilla runs: a count that is not the curves' is a slip of the user's.
    expected = None if options.sigma is None else per_curve(options.sigma, len(curves))
    hidden = stage.hidden
    exported: list[tuple[dict[str, Any], list[str]]] = []

    def run_kept(coefficients: str) -> None:
        completed = run_orbilla(program, hidden, coefficients)
        for name, data in ((CONSOLE_FILE, completed.stdout), (WARNINGS_FILE, completed.stderr)):
            write_atomically(os.path.join(hidden, name), data)

    def results(current: Round, after: Sequence[RunWarning] = (), copies: Sequence[tuple[str, str]] = ()) -> None:
        if expected is not None:
            # Each of the round's curves keeps its own precision, whichever curves --scarta-curve left out.
            write_atomically(os.path.join(hidden, PRECISION_FILE),
                             record_text([expected[k] for k, _ in current.origins]))
        before = (tagged("estimate", round_estimate_warnings(estimate_warnings, current))
                  + tagged("orbilla", read_warnings(os.path.join(hidden, WARNINGS_FILE)))
                  + tagged("check", current.check.warnings(SUSPECTS_FILE)))
        exported[:] = [make_results(hidden, pictures, sendable, before, current.check, after, copies)]
        write_suspects(hidden, current)

    run_kept(COEFFICIENT_FILE)
    run_files = [*ORBILLA_OUTPUTS, CONSOLE_FILE, WARNINGS_FILE]
    if expected is not None:
        files.append(PRECISION_FILE)
    if polish_round(hidden, CURVES_FILE, WARNINGS_FILE, run=run_kept, names=run_files):
        files += [POLISH_COEFFICIENTS, POLISH_FOLDER]
    first = checked_round(hidden, CURVES_FILE)
    rounds_line = None
    if options.discard:
        names = [*ORBILLA_OUTPUTS, CONSOLE_FILE, WARNINGS_FILE, RECORD_FILE, *pictures, *sendable, SUSPECTS_FILE,
                 PRECISION_FILE]
        last, count = discard_rounds(hidden, first, run=run_kept, results=results, names=names,
                                     curves_too=options.discard_curves, limit=options.rounds)
        rounds_line = rounds_summary(first, last, count, options.rounds, curves_too=options.discard_curves)
        # Nothing to discard is no warning; points left out or left in are.
        results(last, tagged("rounds", [rounds_line] if rounds_line != NOTHING_DISCARDED else []), copies)
    else:
        last, count = first, 1
        results(first, copies=copies)
    if last.check.suspects:
        files.append(SUSPECTS_FILE)
    if options.discard:
        files += [DISCARDED_FILE, *(ROUND_INPUT.format(n) for n in range(2, count + 1)),
                  *(ROUND_INPUT.format(n) + SIDECAR_SUFFIX for n in range(2, count + 1) if has_record(hidden, n)),
                  *(ROUND_COEFFICIENTS.format(n) for n in range(2, count + 1)),
                  *(ROUND_FOLDER.format(n) for n in range(1, count))]
    doc, copied = exported[0]
    warnings = from_document(doc["run_warnings"]) or []
    copied = [*copied, *uncopied]
    start = (f"Stima dei valori iniziali: scarto quadratico medio "
             f"{length_text(est.rms, 0, scaled=bool(last.shown.scale))}, rotazione "
             f"{math.degrees(est.family.rotation):.4f} gradi (orbilla), scritta in {COEFFICIENT_FILE}")
    from ..model.variance_test import test_line
    checks = summary_lines(doc) + ([] if doc["variance_test"] is None else [test_line(doc["variance_test"])])
    text = written + "\n" + start + "\n" + fit_summary(stage.folder, last.shown, warnings, files, sendable,
                                                       doc["reasons"], doc["weighted"], checks, copied)
    if rounds_line is not None:
        text += "\n" + rounds_line
    return text, of_source(warnings, "check") + of_source(warnings, "verification")


def round_estimate_warnings(warnings: list[str], current: Round) -> list[str]:
    """The estimate's warnings that concern the round: those of a curve it
    left out whole go (they are numbered as the first round's input)."""
    from ..model.estimator import warned_curve
    kept = {k for k, _ in current.origins}
    return [w for w in warnings if warned_curve(w) in kept or warned_curve(w) is None]


def has_record(folder: str, number: int) -> bool:
    """Whether round `number`'s input has its record beside it: a first input with none gives none."""
    from .discard_rounds import ROUND_INPUT
    return os.path.isfile(os.path.join(folder, ROUND_INPUT.format(number) + SIDECAR_SUFFIX))


def write_suspects(folder: str, current: Round) -> None:
    """sospetti.csv of the round, numbered as the user's input; none when
    the round has no suspects."""
    from .blunder_lists import SUSPECTS_FILE, listed, points_text
    path = os.path.join(folder, SUSPECTS_FILE)
    if not current.check.suspects:
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)
        return
    rows = [listed(current.shown, s.curve, s.index, s.statistic, origin=current.origin(s.curve, s.index),
                   found=current.found) for s in current.check.suspects]
    write_atomically(path, points_text(rows, sourced=current.found is not None))


def rounds_summary(first: Round, last: Round, count: int, limit: int, *, curves_too: bool) -> str:
    """What --scarta did, on one line, and what the warnings still name and why it stayed."""
    suspects = len(last.check.suspects)
    strays = len(last.check.strays) if curves_too else 0
    if count == 1:
        line = "Giri: 1, nessun punto lasciato fuori" if suspects or strays else NOTHING_DISCARDED
    else:
        left = sum(len(c.points) for c in first.curves) - sum(len(c.points) for c in last.curves)
        kept = {k for k, _ in last.origins}
        whole = [len(c.points) for k, c in enumerate(first.curves) if k not in kept]
        curves = len(whole)
        line = f"Giri: {count}; " + ("lasciato fuori 1 punto" if left == 1 else f"lasciati fuori {left} punti")
        if whole:
            line += f" ({sum(whole)} di {curves} curv{'a intera' if curves == 1 else 'e intere'})"
        line += ", vedi scartati.csv"
    remaining = []
    if suspects:
        one = suspects == 1
        remaining.append(f"{suspects} punt{'o' if one else 'i'} ancora sospett{'o' if one else 'i'}")
    if strays:
        remaining.append(f"{strays} curv{'a' if strays == 1 else 'e'} che non sembra{'' if strays == 1 else 'no'} "
                         "della famiglia")
    if not remaining:
        return line
    if count == limit:
        return line + f"; il limite di {limit} gir{'o' if limit == 1 else 'i'} (--giri) e' raggiunto con " \
            + " e ".join(remaining)
    # The rounds stopped early: what stays could not be left out.
    why = []
    if suspects:
        why.append("ogni curva deve tenere almeno un punto")
    if strays:
        why.append("deve restare almeno una curva")
    return line + f"; restano {' e '.join(remaining)}: {' e '.join(why)}"
