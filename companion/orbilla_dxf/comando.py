"""The command line of orbilla-dxf: two subcommands, Italian texts, one
line on standard error and a non-zero status when it refuses."""
import argparse
import contextlib
import logging
import math
import sys
import traceback
from collections.abc import Iterator

from .argomenti import TESTI, Analizzatore, Formato
from .dipendenze import mancante
from .guasto import Guasto, distinto, motivo
from .limiti import PUNTI

DESCRIZIONE = """Prepara i file d'ingresso di orbilla e mostra il disegno che orbilla scrive.

  orbilla-dxf prepara INGRESSO... USCITA
      legge disegni DXF (R12-2018, ASCII o binari) e liste di punti (CSV o
      testo) e scrive un file che orbilla legge: un disegno con una POLYLINE
      classica per curva (USCITA .dxf) o una lista di punti di una curva
      (USCITA .txt).
  orbilla-dxf mostra orbilla.dxf USCITA
      USCITA .png: un'immagine del disegno, con legenda;
      USCITA .dxf: un disegno completo per i programmi CAD (estensione,
      punti visibili, tabella dei layer con i loro colori).

Stato d'uscita: 0 se tutto va bene, 1 se il comando rifiuta (il motivo e'
su standard error e non viene scritto alcun file), 2 se gli argomenti sono
sbagliati. 'orbilla-dxf SOTTOCOMANDO --help' spiega le opzioni."""

PREPARA = """Da disegni e liste di punti a un file che orbilla legge.

Un disegno: curve dallo spazio modello, nell'ordine del disegno: LWPOLYLINE,
POLYLINE 2D e 3D, SPLINE (i suoi punti di passaggio o, se non ne ha, punti
lungo la curva, vedi --punti e --passo) e, con --archi, ARC, CIRCLE ed
ELLIPSE. Una lista di punti: CSV o testo, X e Y separati da virgola, punto e
virgola, tabulazione o spazi, con una riga d'intestazione facoltativa e la
virgola decimale dove il separatore non e' la virgola; una curva per file.
Piu' file d'ingresso danno un solo disegno con le curve di tutti.

USCITA che finisce in .dxf: un disegno (una POLYLINE per curva, righe CR LF);
in .txt: la lista di punti di orbilla (il numero di punti, poi X Y), per una
sola curva. Se il risultato supera 30 curve o 2000 punti in una curva non
viene scritto nulla: --layer sceglie le curve, --dirada toglie punti."""

MOSTRA = """Dal disegno di orbilla (orbilla.dxf) a un'immagine o a un disegno completo.

USCITA che finisce in .png: l'immagine, su fondo bianco, i layer nei loro
colori (il colore 7 in nero), con una legenda dei layer.
USCITA che finisce in .dxf: lo stesso disegno con intestazione (estensione,
modo di visualizzazione dei punti, scala di stampa), tabella dei layer con i
loro colori e le entita' invariate: un programma CAD lo apre inquadrato e
con i punti classificati visibili."""


def intero(text: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} non e' un numero intero") from None


def reale(text: str) -> float:
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} non e' un numero") from None


def coppiacolonne(text: str) -> tuple[int, int]:
    try:
        x, y = (int(v) for v in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r}: servono due numeri di colonna, come 2,3") from None
    if x < 1 or y < 1:
        raise argparse.ArgumentTypeError(f"{text!r}: le colonne si contano da 1")
    return x - 1, y - 1


def parser() -> Analizzatore:
    fmt = Formato
    top = Analizzatore(prog="orbilla-dxf", description=DESCRIZIONE, formatter_class=fmt)
    sub = top.add_subparsers(dest="comando", metavar="SOTTOCOMANDO", required=True)
    # Each subcommand's parser, for options placed among its inputs.
    top.sottocomandi = sub.choices
    comune = argparse.ArgumentParser(add_help=False)
    comune.add_argument("--debug", action="store_true",
                        help="se il comando rifiuta, mostra anche il traceback di Python (per chi lo sviluppa)")

    p = sub.add_parser("prepara", description=PREPARA, formatter_class=fmt, parents=[comune],
                       help="da disegni e liste di punti a un file che orbilla legge")
    p.add_argument("ingressi", nargs="+", metavar="INGRESSO",
                   help="un disegno DXF o una lista di punti; piu' file danno un solo disegno")
    p.add_argument("uscita", metavar="USCITA", help="il file da scrivere, .dxf o .txt")
    p.add_argument("--layer", action="append", metavar="NOME",
                   help="prende solo le curve di questo layer (ripetibile; maiuscole e minuscole indifferenti)")
    p.add_argument("--blocchi", action="store_true",
                   help="esplode i riferimenti a blocchi (INSERT) e ne prende le curve")
    p.add_argument("--archi", action="store_true", help="prende anche ARC, CIRCLE ed ELLIPSE")
    group = p.add_mutually_exclusive_group()
    group.add_argument("--punti", type=intero, metavar="N",
                       help="punti lungo ogni curva senza vertici propri (SPLINE senza punti di passaggio, "
                            f"archi), a distanze uguali lungo la curva (predefinito {PUNTI})")
    group.add_argument("--passo", type=reale, metavar="D",
                       help="invece di --punti: punti distanti circa D unita' del disegno lungo la curva")
    p.add_argument("--dirada", type=intero, metavar="K", default=1,
                   help="tiene un punto ogni K di ogni curva, il primo compreso")
    p.add_argument("--colonne", type=coppiacolonne, metavar="X,Y",
                   help="nelle liste di punti, le colonne di X e Y contate da 1 (predefinite: quelle "
                        "chiamate X e Y nell'intestazione, altrimenti 1,2)")

    m = sub.add_parser("mostra", description=MOSTRA, formatter_class=fmt, parents=[comune],
                       help="da orbilla.dxf a un'immagine (.png) o a un disegno completo (.dxf)")
    m.add_argument("ingresso", metavar="orbilla.dxf", help="il disegno scritto da orbilla")
    m.add_argument("uscita", metavar="USCITA", help="il file da scrivere, .png o .dxf")
    m.add_argument("--dim-punto", type=reale, metavar="U",
                   help="dimensione del simbolo dei punti in unita' del disegno (predefinita: 1%% del lato "
                        "maggiore del disegno)")
    m.add_argument("--dpi", type=intero, default=150, help="immagine: punti per pollice (predefinito 150)")
    m.add_argument("--larghezza", type=reale, default=8.0, metavar="POLLICI",
                   help="immagine: larghezza in pollici (predefinita 8)")
    m.add_argument("--senza-legenda", action="store_true", help="immagine: senza legenda")
    return top


def argomenti(argv: list[str]) -> argparse.Namespace:
    """The command line, with a subcommand's options anywhere among its
    inputs (`prepara a.csv --colonne 2,3 b.csv out.dxf`): the subcommand's
    own parser reads them intermixed, which argparse cannot do across
    subcommands."""
    top = parser()
    if argv and argv[0] in top.sottocomandi:
        sub = top.sottocomandi[argv[0]]
        # Reading intermixed, argparse keeps the usage for its messages with
        # the length of its English "usage: " cut off, which is not ours.
        sub.usage = sub.format_usage().removeprefix(TESTI["usage: "])
        args = sub.parse_intermixed_args(argv[1:])
        args.comando = argv[0]
        return args
    return top.parse_args(argv)


def prepara(args: argparse.Namespace) -> None:
    # ezdxf only when a drawing is prepared: it takes a while to load.
    try:
        from .campiona import controllacampione
        from .disegno import Scelta
        from .prepara import prepara as preparatutto
    except ImportError as e:
        raise Guasto(mancante(e)) from e
    if args.dirada < 1:
        raise Guasto(f"--dirada {args.dirada}: K deve essere almeno 1")
    controllacampione(args.punti, args.passo, ogni=args.dirada)
    scelta = Scelta(args.layer, blocchi=args.blocchi, archi=args.archi, numero=args.punti, passo=args.passo,
                    dirada=args.dirada)
    print(preparatutto(args.ingressi, args.uscita, scelta, ogni=args.dirada, colonne=args.colonne))


@contextlib.contextmanager
def fallita(source: str, what: str) -> Iterator[None]:
    """A failure of the drawing library or of matplotlib while `what` is made
    from `source`, in words of its own; refusals and write faults keep theirs."""
    try:
        yield
    except (Guasto, OSError, MemoryError):
        raise
    except Exception as e:
        raise Guasto(f"'{source}': impossibile farne {what}: il disegno contiene dati che non si possono "
                     "rappresentare") from e


def mostra(args: argparse.Namespace) -> None:
    # inf would be written into the drawing as it is, and no CAD program reads it.
    if args.dim_punto is not None and not 0 < args.dim_punto < math.inf:
        raise Guasto(f"--dim-punto {args.dim_punto}: la dimensione deve essere un numero positivo")
    out = args.uscita
    distinto([args.ingresso], out)
    if out.lower().endswith(".png"):
        if args.dpi < 1 or not 0 < args.larghezza < math.inf:
            raise Guasto("--dpi e --larghezza devono essere positivi")
        # matplotlib only when a picture is asked for: it takes a second to load.
        try:
            from .immagine import disegna, riepilogo
        except ImportError as e:
            raise Guasto(mancante(e)) from e
        with fallita(args.ingresso, f"l'immagine '{out}'"):
            drawn = disegna(args.ingresso, out, dpi=args.dpi, width=args.larghezza, pointsize=args.dim_punto,
                            legend=not args.senza_legenda)
        print(riepilogo(out, drawn))
    elif out.lower().endswith(".dxf"):
        try:
            from .completo import completa
        except ImportError as e:
            raise Guasto(mancante(e)) from e
        with fallita(args.ingresso, f"il disegno completo '{out}'"):
            layers, count = completa(args.ingresso, out, pointsize=args.dim_punto)
        print(f"{out}: {count} entita' su {len(layers)} layer: "
              + ", ".join(f"{name} (colore {colour})" for name, colour, _ in layers))
    else:
        raise Guasto(f"'{out}': il file di uscita deve finire in .png (immagine) o in .dxf (disegno completo)")


def ingressi(args: argparse.Namespace) -> list[str]:
    return args.ingressi if hasattr(args, "ingressi") else [args.ingresso]


def messaggio(e: Exception, args: argparse.Namespace) -> str:
    """The one line a failure gets: its own words for a refusal, else what
    failed with which files, never the library's English text."""
    files = ", ".join(f"'{p}'" for p in ingressi(args))
    if isinstance(e, Guasto):
        return str(e)
    if isinstance(e, OSError):
        return f"impossibile scrivere '{e.filename or ''}': {motivo(e)}"
    if isinstance(e, MemoryError):
        return f"memoria insufficiente per {files}"
    return f"errore inatteso con {files}; con --debug il comando ne mostra i dettagli"


def visibile(text: str) -> str:
    """The message on one line whatever a name or a layer in it holds:
    control and separator characters shown as escapes."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def main(argv: list[str]) -> int:
    args = argomenti(argv)
    # ezdxf reports what it repairs in a damaged file through logging, which
    # would print it on standard error beside the one line of a refusal.
    if not args.debug:
        logging.getLogger("ezdxf").addHandler(logging.NullHandler())
        logging.getLogger("ezdxf").propagate = False
    try:
        (prepara if args.comando == "prepara" else mostra)(args)
    except Exception as e:
        if args.debug:
            traceback.print_exception(e)
        print(f"orbilla-dxf: errore: {visibile(messaggio(e, args))}", file=sys.stderr)
        return 1
    return 0
