"""`orbilla-dxf mostra orbilla.dxf OUTPUT`: orbilla's drawing as a picture
(.png), as a residual plot (.png with --scarti) or as a complete drawing
for CAD programs (.dxf); `mostra orbilla.dxf --nel-disegno DRAWING`: the
run's family in a copy of the user's drawing, in the run's folder."""
import argparse
import contextlib
import math
import os
from collections.abc import Iterator

from ..core.console import say
from ..core.fault import Fault
from ..core.input_files import refuse_input_as_output, require_file
from ..core.italian_argparse import integer, real_number
from ..core.orbilla_warnings import print_warning
from ..core.limits import MAX_RESULT_BYTES
from ..core.staging import settle_run
from ..pictures.picture_size import check_picture_width

SUMMARY = "da orbilla.dxf a un'immagine (.png) o a un disegno completo (.dxf)"

DESCRIPTION = """Dal disegno di orbilla (orbilla.dxf) a un'immagine o a un disegno completo.

USCITA che finisce in .png: l'immagine, su fondo bianco, i layer nei loro
colori (il colore 7 in nero), con una legenda dei layer.
USCITA che finisce in .dxf: lo stesso disegno con intestazione (estensione,
modo di visualizzazione dei punti, scala di stampa), tabella dei layer con i
loro colori e le entita' invariate, salvo le ellissi: ognuna e' una ELLIPSE
dei valori del rapporto accanto, al posto della sua catena di segmenti; un
programma CAD lo apre inquadrato e con i punti classificati visibili. Un
disegno che non e' orbilla.dxf con il suo rapporto accanto tiene le catene.

Con --scarti (USCITA .png): per ogni curva, lo scarto di ogni punto contro il
suo angolo attorno al centro della famiglia, misurato dall'asse maggiore in
senso antiorario, con le fasce di +-SQM e +-2 SQM delle classi del rapporto.
Legge il rapporto orbilla.txt accanto al disegno.

Con --nel-disegno DISEGNO (senza USCITA): scrive nella cartella della corsa
NOME_con_ellissi.dxf (NOME: il nome di DISEGNO senza estensione), una copia
del disegno dell'utente con tutto cio' che contiene e, su layer propri
(ORBILLA_ELLISSI, ORBILLA_FUOCHI, ORBILLA_ASSI, ORBILLA_VALORI), una ELLIPSE
per curva, il centro e i fuochi come POINT con una crocetta, gli assi e un
testo con i valori, i loro errori standard e l'unita', come li da'
'orbilla-dxf esporta'. DISEGNO non viene toccato."""


def register(subparsers: argparse._SubParsersAction, common: argparse.ArgumentParser) -> None:
    m = subparsers.add_parser("mostra", description=DESCRIPTION, parents=[common], help=SUMMARY)
    m.add_argument("drawing", metavar="orbilla.dxf", help="il disegno scritto da orbilla")
    m.add_argument("output", metavar="USCITA", nargs="?", help="il file da scrivere, .png o .dxf")
    m.add_argument("--nel-disegno", dest="user_drawing", metavar="DISEGNO",
                   help="invece di USCITA: una copia di DISEGNO con la famiglia della corsa, in NOME_con_ellissi.dxf "
                        "nella cartella della corsa")
    # USCITA may be left out only for --nel-disegno: without it, its absence
    # is refused as argparse refuses a missing argument.
    m.set_defaults(usage_error=m.error)
    m.add_argument("--dim-punto", dest="point_size", type=real_number, metavar="U",
                   help="dimensione del simbolo dei punti in unita' del disegno (predefinita: 1%% del lato "
                        "maggiore del disegno)")
    m.add_argument("--dpi", type=integer, default=150, help="immagine: punti per pollice (predefinito 150)")
    m.add_argument("--larghezza", dest="width", type=real_number, default=8.0, metavar="POLLICI",
                   help="immagine: larghezza in pollici (predefinita 8)")
    m.add_argument("--senza-legenda", dest="no_legend", action="store_true", help="immagine: senza legenda")
    m.add_argument("--scarti", dest="residuals", action="store_true",
                   help="immagine: lo scarto dei punti contro il loro angolo, una curva per riquadro "
                        "(legge orbilla.txt accanto al disegno)")


@contextlib.contextmanager
def reworded_failure(source: str, what: str) -> Iterator[None]:
    """A failure of the drawing library or of matplotlib while `what` is made
    from `source`, in words of its own; refusals and write faults keep theirs."""
    try:
        yield
    except (Fault, OSError, MemoryError, ImportError):
        raise
    except Exception as e:
        raise Fault(f"'{source}': impossibile farne {what}: il disegno contiene dati che non si possono "
                    "rappresentare") from e


def run(args: argparse.Namespace) -> None:
    # inf would be written into the drawing as it is, and no CAD program reads it.
    if args.point_size is not None and not 0 < args.point_size < math.inf:
        raise Fault(f"--dim-punto {args.point_size}: la dimensione deve essere un numero positivo")
    settle_run(args.drawing)
    if args.user_drawing is not None:
        for given, option in ((args.output, "USCITA"), (args.point_size, "--dim-punto"), (args.residuals or None,
                                                                                          "--scarti")):
            if given is not None:
                raise Fault(f"{option} non vale con --nel-disegno, che scrive NOME_con_ellissi.dxf nella cartella "
                            "della corsa")
        say(copy_into_run(args.drawing, args.user_drawing))
        return
    out = args.output
    if out is None:
        args.usage_error("mancano gli argomenti: USCITA")
    if args.residuals:
        if args.point_size is not None:
            raise Fault("--dim-punto non vale con --scarti: il grafico degli scarti non ha simboli del disegno")
        check_picture_width(args.dpi, args.width)
        from ..pictures.residual_plot import residual_plot
        say(residual_plot(args.drawing, out, dpi=args.dpi, width=args.width, legend=not args.no_legend))
        return
    # What is read beside orbilla's drawing: its report, the points --scarta left out.
    from ..readers.drawing_check import REPORT_FILE
    from .blunder_lists import DISCARDED_FILE
    beside = [os.path.join(os.path.dirname(args.drawing), name) for name in (REPORT_FILE, DISCARDED_FILE)]
    refuse_input_as_output([args.drawing, *beside], out)
    # orbilla's drawings are small; anything larger would take minutes.
    require_file(args.drawing, limit=MAX_RESULT_BYTES)
    if out.lower().endswith(".png"):
        check_picture_width(args.dpi, args.width)
        # matplotlib only when a picture is asked for: it takes a second to load.
        from ..pictures.fit_picture import draw_picture, picture_summary
        with reworded_failure(args.drawing, f"l'immagine '{out}'"):
            drawn = draw_picture(args.drawing, out, dpi=args.dpi, width=args.width, pointsize=args.point_size,
                                 legend=not args.no_legend)
        say(picture_summary(out, drawn))
    elif out.lower().endswith(".dxf"):
        from ..pictures.cad_drawing import write_cad_drawing
        with reworded_failure(args.drawing, f"il disegno completo '{out}'"):
            layers, count, kept = write_cad_drawing(args.drawing, out, pointsize=args.point_size)
        say(f"{out}: {count} entita' su {len(layers)} layer: "
            + ", ".join(f"{name} (colore {colour})" for name, colour, _ in layers)
            + ("" if kept is None else f"\n{kept}"))
    else:
        raise Fault(f"'{out}': il file di uscita deve finire in .png (immagine) o in .dxf (disegno completo)")
    # Said once the output is written, so that a refusal stays one line.
    from ..readers.drawing_check import unchecked_reason
    reason = unchecked_reason(args.drawing)
    if reason is not None:
        print_warning(reason)


def copy_into_run(drawing: str, user_drawing: str) -> str:
    """Writes the copy of `user_drawing` with the family of the run whose
    drawing is `drawing` into the run's folder, through a staging under
    the folder's lock; returns what the copy holds."""
    from ..core.folder_lock import folder_lock
    from ..core.orbilla_warnings import read_warnings
    from ..core.staging import staging
    from ..pictures.drawing_copy import copy_name, copy_summary, write_drawing_copy
    from ..readers.coefficient_file import read_start_values
    from ..readers.drawing_check import REPORT_FILE, is_own_drawing, own_run
    from .esporta import json_document
    from .pagina import WARNINGS_FILE
    from .prepara import is_drawing
    folder = os.path.dirname(drawing) or "."
    report, coe, warnings_path = (os.path.join(folder, n) for n in (REPORT_FILE, "orbilla.coe", WARNINGS_FILE))
    name = copy_name(user_drawing)
    target = os.path.join(folder, name)
    refuse_input_as_output([drawing, report, coe, warnings_path, user_drawing], target)
    require_file(drawing, limit=MAX_RESULT_BYTES)
    require_file(user_drawing)
    if not is_drawing(user_drawing):
        raise Fault(f"'{user_drawing}': --nel-disegno vuole un disegno DXF")
    rep = own_run(drawing) if is_own_drawing(drawing) else None
    if rep is None:
        raise Fault(f"'{drawing}': --nel-disegno vuole il disegno orbilla.dxf di una corsa, con il suo rapporto "
                    f"{REPORT_FILE} accanto")
    warnings = read_warnings(warnings_path) if os.path.isfile(warnings_path) else []
    doc, _ = json_document(rep, folder, read_start_values(coe, rep), warnings, warnings)
    with folder_lock(folder), staging(folder) as stage:
        found = write_drawing_copy(user_drawing, stage.path(name), doc)
        stage.commit([name])
    return copy_summary(target, user_drawing, found)
