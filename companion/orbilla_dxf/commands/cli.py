"""The command line of orbilla-dxf: its subcommands, Italian texts, one
line on standard error and a non-zero status when it refuses."""
import argparse
import io
import logging
import os
import sys
import traceback
import warnings
from collections.abc import Callable

from ..core.console import tell
from ..core.fault import Fault, os_reason
from ..core.italian_argparse import TEXTS, ItalianArgumentParser, ItalianHelpFormatter
from ..core.missing_package import missing_package_message
from ..core.signals import Interrupted, ignore_unraisable, interruption, trap_signals
from . import adatta, confronta, esporta, lotto, mostra, nodo, pagina, prepara, rapporto, stima

# In the order the help lists them.
SUBCOMMANDS = {"prepara": prepara, "mostra": mostra, "stima": stima, "adatta": adatta, "lotto": lotto,
               "nodo": nodo, "esporta": esporta, "pagina": pagina, "rapporto": rapporto, "confronta": confronta}

DESCRIPTION = """Prepara i file d'ingresso di orbilla e mostra il disegno che orbilla scrive.

  orbilla-dxf prepara INGRESSO... USCITA
      legge disegni DXF (R12-2018, ASCII o binari) e liste di punti (CSV o
      testo) e scrive un file che orbilla legge: un disegno con una POLYLINE
      classica per curva (USCITA .dxf) o una lista di punti di una curva
      (USCITA .txt).
  orbilla-dxf mostra orbilla.dxf USCITA
      USCITA .png: un'immagine del disegno, con legenda;
      USCITA .dxf: un disegno completo per i programmi CAD (estensione,
      punti visibili, tabella dei layer con i loro colori);
      con --scarti (USCITA .png): lo scarto di ogni punto contro il suo
      angolo attorno al centro, una curva per riquadro.
  orbilla-dxf stima INGRESSO USCITA.coe
      stima dai punti di un file che orbilla legge i valori iniziali e li
      scrive in un file di coefficienti: a orbilla basta darne il nome.
  orbilla-dxf adatta INGRESSO... [--cartella CARTELLA]
      prepara l'ingresso, stima i valori iniziali, esegue orbilla, ne
      disegna il risultato (.png e .dxf) e lo riassume, tutto in una
      cartella.
  orbilla-dxf lotto INGRESSO... [--elenco FILE.csv] [--cartella CARTELLA]
      molti adatta insieme sui processori di questa macchina, ciascuno
      nella sua cartella, con un riassunto (lotto.csv, lotto.json) e una
      pagina (indice.html) di tutti; rieseguito, fa solo quelli mancanti.
  orbilla-dxf nodo SCHEDULER
      fa di questa macchina un nodo di calcolo Dask (tcp://HOST:PORTA)
      per 'lotto --cluster', con l'orbilla di questa macchina.
  orbilla-dxf esporta CARTELLA_O_RAPPORTO USCITA
      legge il rapporto orbilla.txt di una corsa e scrive USCITA .json (la
      famiglia, gli errori standard dei parametri e la loro correlazione)
      o USCITA .csv (una riga per punto, con il suo scarto e la sua classe).
  orbilla-dxf pagina CARTELLA_O_RAPPORTO USCITA.html
      scrive una pagina web della corsa in un solo file, da aprire in un
      browser anche senza rete: disegno con ingrandimento e punti da
      puntare, famiglia con errori standard, avvisi, scarti.
  orbilla-dxf rapporto CARTELLA_O_RAPPORTO USCITA.pdf
      scrive un rapporto PDF della corsa in pagine A4, da stampare e
      firmare: provenienza, famiglia con errori standard e unita',
      verifica dell'ottimo, avvisi, punti sospetti, disegno, scarti.
  orbilla-dxf confronta CORSA_A CORSA_B [--cartella CARTELLA]
      confronta due epoche di una sezione, parametro per parametro: la
      differenza, il suo errore standard e un test bilaterale, in
      confronto.csv, confronto.json e confronto.html; dice per primo se la
      sezione si e' mossa oltre il suo rumore.

Stato d'uscita: 0 se tutto va bene, 1 se il comando rifiuta (il motivo e'
su standard error e non viene scritto alcun file), 2 se gli argomenti sono
sbagliati; per adatta, lo stato d'uscita di orbilla se orbilla si ferma
con un errore; per lotto, il numero di ingressi non riusciti (al piu' 125).
'orbilla-dxf SOTTOCOMANDO --help' spiega le opzioni."""


def parser() -> ItalianArgumentParser:
    top = ItalianArgumentParser(prog="orbilla-dxf", description=DESCRIPTION, formatter_class=ItalianHelpFormatter)
    sub = top.add_subparsers(dest="command", metavar="SOTTOCOMANDO", required=True)
    # Each subcommand's parser, for options placed among its inputs.
    top.subcommands = sub.choices
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--debug", action="store_true",
                        help="se il comando rifiuta, mostra anche il traceback di Python (per chi lo sviluppa)")
    for module in SUBCOMMANDS.values():
        module.register(sub, common)
    return top


def parse_command_line(argv: list[str]) -> argparse.Namespace:
    """The command line, with a subcommand's options anywhere among its
    inputs (`prepara a.csv --colonne 2,3 b.csv out.dxf`): the subcommand's
    own parser reads them intermixed, which argparse cannot do across
    subcommands."""
    top = parser()
    if argv and argv[0] in top.subcommands:
        sub = top.subcommands[argv[0]]
        # Reading intermixed, argparse keeps the usage for its messages with
        # the length of its English "usage: " cut off, which is not ours.
        sub.usage = sub.format_usage().removeprefix(TEXTS["usage: "])
        args = sub.parse_intermixed_args(argv[1:])
        args.command = argv[0]
        return args
    return top.parse_args(argv)


def input_files(args: argparse.Namespace) -> list[str]:
    """The files a subcommand reads, for a message that names them."""
    if hasattr(args, "inputs"):
        return args.inputs
    if hasattr(args, "run_a"):
        return [args.run_a, args.run_b]
    if args.command == "nodo":
        return []
    return [args.source if hasattr(args, "source") else args.drawing if hasattr(args, "drawing") else args.input_path]


def fault_message(e: Exception, args: argparse.Namespace) -> str:
    """The one line a failure gets: its own words for a refusal, else what
    failed with which files, never the library's English text."""
    files = ", ".join(f"'{p}'" for p in input_files(args))
    if isinstance(e, Fault):
        return str(e)
    # The subcommands load numpy, scipy, matplotlib and ezdxf only when they
    # need them, some deep inside: whichever is missing, one place names it.
    if isinstance(e, ImportError):
        return missing_package_message(e)
    if isinstance(e, OSError):
        return os_failure(e, input_files(args))
    if isinstance(e, MemoryError):
        return f"memoria insufficiente per {files}"
    if isinstance(e, FloatingPointError):
        return f"un calcolo con {files} non ha un risultato finito"
    return f"errore inatteso con {files}; con --debug il comando ne mostra i dettagli"


def os_failure(e: OSError, inputs: list[str]) -> str:
    """A failed file operation that no step words itself: reading an input,
    else writing; a rename is named by where it was to put the file."""
    name = e.filename2 if e.filename2 is not None else e.filename
    if name is None:
        return f"operazione su un file non riuscita: {os_reason(e)}"
    verb = "leggere" if name in inputs else "scrivere"
    return f"impossibile {verb} '{os.fsdecode(name)}': {os_reason(e)}"


def printable(text: str) -> str:
    """The message on one line whatever a name or a layer in it holds:
    control and separator characters shown as escapes."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def line_buffered() -> None:
    """Standard output written line by line, piped as on a terminal: what
    a subcommand has said is out before its next step, and a signal then
    finds nothing left in a buffer."""
    if isinstance(sys.stdout, io.TextIOWrapper):
        sys.stdout.reconfigure(line_buffering=True)


def main(argv: list[str]) -> int:
    return command_status(lambda: parse_command_line(argv), lambda args: SUBCOMMANDS[args.command].run(args))


def command_status(parse: Callable[[], argparse.Namespace], run: Callable[[argparse.Namespace], None]) -> int:
    """Runs the command line `parse` gives with `run` and returns its exit
    status, having printed the one line of a failure or an interruption:
    for the command line, and for a fit a batch starts with its options
    whole."""
    trap_signals()
    line_buffered()
    try:
        args = parse()
        # The libraries log (ezdxf what it repairs in a damaged file,
        # matplotlib a font a text style names that it has not, drawing the
        # text in its own) and warn (numpy): either would print beside the
        # one line of a refusal. A handler at the root keeps every logger
        # from Python's last-resort printing on standard error.
        if not args.debug:
            logging.getLogger().addHandler(logging.NullHandler())
            warnings.simplefilter("ignore")
        try:
            run(args)
        except Exception as e:
            # After a signal, what a library made of it (an import that
            # failed, say) is the interruption, not a fault of its own.
            cut = interruption()
            if cut is not None:
                raise cut from None
            if args.debug:
                traceback.print_exception(e)
            tell(f"orbilla-dxf: errore: {printable(fault_message(e, args))}")
            status = e.status if isinstance(e, Fault) else 1
        else:
            status = 0
        # A signal that a library swallowed: the command went on to its end,
        # but the user asked it to stop and is told it did.
        cut = interruption()
        if cut is not None:
            raise cut
    except Interrupted as e:
        # A signal may cut a library's object short while it is being built
        # (a module being imported, say); its clean-up then fails when it
        # is collected, and Python would print that beside the one line.
        sys.unraisablehook = ignore_unraisable
        tell(e.line)
        status = e.status
    return status
