"""`orbilla-dxf prepara`: drawings and point lists in, one file orbilla
reads out: a drawing of classic polylines (OUTPUT ending in .dxf) or a
plain point list of one curve (OUTPUT ending in .txt).

Nothing is written unless the whole result is within what orbilla reads
(30 curves of 2000 points at most); the refusal says how to get there."""
from __future__ import annotations

import argparse
import contextlib
import math
import os
from collections.abc import Sequence
from typing import TYPE_CHECKING

from ..core.atomic_write import write_atomically
from ..core.console import say
from ..core.drawing_scale import scale_exponent, scale_line, shifted, spans
from ..core.fault import Fault, os_reason
from ..core.input_files import refuse_input_as_output, require_file
from ..core.italian_argparse import integer, real_number
from ..core.limits import MAX_CURVES, MAX_POINTS, DEFAULT_SAMPLES
from ..core.staging import settle_run
from ..readers.point_list import (Columns, ListReading, curve_column_index, list_curve, read_list, reading_summary,
                                  split_by_curve)
from ..readers.provenance import sidecar_path
from ..writers.orbilla_input import drawing_text, point_list_text
from ..writers.provenance_file import provenance_of, provenance_text

if TYPE_CHECKING:
    from ..readers.curve import Curve
    from ..readers.drawing import Collection, Selection

SUMMARY = "da disegni e liste di punti a un file che orbilla legge"

DESCRIPTION = """Da disegni e liste di punti a un file che orbilla legge.

Un disegno: curve dallo spazio modello, nell'ordine del disegno: LWPOLYLINE,
POLYLINE 2D e 3D, SPLINE (i suoi punti di passaggio o, se non ne ha, punti
lungo la curva, vedi --punti e --passo) e, con --archi, ARC, CIRCLE ed
ELLIPSE. Una lista di punti: CSV o testo, X e Y separati da virgola, punto e
virgola, tabulazione o spazi, con una riga d'intestazione facoltativa (X e Y,
E e N, Est e Nord, Easting e Northing, in qualsiasi ordine: X e' l'est, Y il
nord) e la virgola decimale dove il separatore non e' la virgola; una curva
per file, o una per numero di curva con --curva. Una prima colonna di numeri
dei punti (Punto, Point, Nr, Id nell'intestazione, o interi che crescono
riga dopo riga) viene tenuta come numero del punto; senza intestazione di X
e Y, X e Y sono allora le due colonne dopo. Dove potrebbe essere anche la X,
non viene scritto nulla e l'errore dice quale --colonne prendere. Il
riepilogo dice quali colonne sono state prese e gli intervalli di X e Y.
Piu' file d'ingresso danno un solo disegno con le curve di tutti.
Punti che stanno in meno di 0.01111 (mille volte lo scarto 1.111e-05 che
orbilla aggiunge ai valori di partenza) vengono scritti scalati di una
potenza di dieci, che il riepilogo dice; quel che gli altri comandi scrivono
di una tale corsa torna nelle unita' del disegno.

USCITA che finisce in .dxf: un disegno (una POLYLINE per curva, righe CR LF);
in .txt: la lista di punti di orbilla (il numero di punti, poi X Y), per una
sola curva. Accanto, USCITA.provenienza.json dice da dove viene ogni punto
(file, data, layer o colonne, handle o codice della curva, numero, riga o
vertice del punto), per esporta, pagina e adatta. Se il risultato supera
30 curve o 2000 punti in una curva non
viene scritto nulla: --layer sceglie le curve, --dirada toglie punti. Un
USCITA che esiste gia' viene sostituito solo con --sovrascrivi."""


def column_pair(text: str) -> tuple[int, int]:
    try:
        x, y = (int(v) for v in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r}: servono due numeri di colonna, come 2,3") from None
    if x < 1 or y < 1:
        raise argparse.ArgumentTypeError(f"{text!r}: le colonne si contano da 1")
    if x == y:
        raise argparse.ArgumentTypeError(f"{text!r}: X e Y devono stare in due colonne diverse")
    return x - 1, y - 1


def add_prepara_options(p: argparse.ArgumentParser) -> None:
    """The options of prepara, which adatta takes as well."""
    p.add_argument("--layer", action="append", metavar="NOME",
                   help="prende solo le curve di questo layer (ripetibile; maiuscole e minuscole indifferenti)")
    p.add_argument("--blocchi", dest="blocks", action="store_true",
                   help="esplode i riferimenti a blocchi (INSERT) e ne prende le curve")
    p.add_argument("--archi", dest="arcs", action="store_true", help="prende anche ARC, CIRCLE ed ELLIPSE")
    group = p.add_mutually_exclusive_group()
    group.add_argument("--punti", dest="samples", type=integer, metavar="N",
                       help="punti lungo ogni curva senza vertici propri (SPLINE senza punti di passaggio, "
                            f"archi), a distanze uguali lungo la curva (predefinito {DEFAULT_SAMPLES})")
    group.add_argument("--passo", dest="step", type=real_number, metavar="D",
                       help="invece di --punti: punti distanti circa D unita' del disegno lungo la curva")
    p.add_argument("--dirada", dest="every", type=integer, metavar="K", default=1,
                   help="tiene un punto ogni K di ogni curva, il primo compreso")
    p.add_argument("--colonne", dest="columns", type=column_pair, metavar="X,Y",
                   help="nelle liste di punti, le colonne di X e Y contate da 1 (predefinite: quelle "
                        "chiamate X e Y, E e N, Est e Nord o Easting e Northing nell'intestazione, "
                        "altrimenti 1,2)")
    p.add_argument("--curva", dest="curve_column", metavar="COLONNA",
                   help="nelle liste di punti, la colonna (numero contato da 1 o nome nell'intestazione) "
                        "con il numero di curva di ogni punto: una curva per valore")


def register(subparsers: argparse._SubParsersAction, common: argparse.ArgumentParser) -> None:
    p = subparsers.add_parser("prepara", description=DESCRIPTION, parents=[common], help=SUMMARY)
    p.add_argument("inputs", nargs="+", metavar="INGRESSO",
                   help="un disegno DXF o una lista di punti; piu' file danno un solo disegno")
    p.add_argument("output", metavar="USCITA", help="il file da scrivere, .dxf o .txt")
    p.add_argument("--sovrascrivi", dest="overwrite", action="store_true",
                   help="sostituisce USCITA se esiste gia' (senza, un USCITA che esiste viene rifiutato)")
    add_prepara_options(p)


def selection_of(args: argparse.Namespace) -> Selection:
    """What the options of prepara ask for, once checked."""
    # ezdxf only when a drawing is prepared: it takes a while to load.
    from ..readers.drawing import Selection
    from ..readers.sampling import check_sampling
    if args.every < 1:
        raise Fault(f"--dirada {args.every}: K deve essere almeno 1")
    check_sampling(args.samples, args.step, every=args.every)
    return Selection(args.layer, explode_blocks=args.blocks, arcs=args.arcs, count=args.samples, step=args.step,
                     thin_every=args.every)


def run(args: argparse.Namespace) -> None:
    for path in args.inputs:
        settle_run(path)
    chosen = selection_of(args)
    say(prepare(args.inputs, args.output, chosen, every=args.every, columns=args.columns,
                curve_column=args.curve_column, overwrite=args.overwrite))


def prepared_kind(output: str) -> str:
    """'dxf' or 'txt'. orbilla takes a name ending in a lower-case t for a
    point list and anything else for a drawing, so a list must end in .txt
    exactly."""
    if output.lower().endswith(".dxf"):
        return "dxf"
    if output.endswith(".txt"):
        return "txt"
    if output.lower().endswith(".txt"):
        raise Fault(f"'{output}': una lista di punti deve finire in .txt minuscolo, "
                    "perche' orbilla legge come disegno DXF un nome che finisce in T maiuscola")
    raise Fault(f"'{output}': il file di uscita deve finire in .dxf (disegno) o in .txt (lista di punti)")


# What orbilla writes in the folder it runs in, replacing what is there: a
# file prepared under one of these names would be lost by the run it is for.
WRITTEN_BY_ORBILLA = {"orbilla.txt": "il suo rapporto", "orbilla.dxf": "il suo disegno"}


def refuse_orbilla_name(output: str) -> None:
    name = os.path.basename(output)
    if name in WRITTEN_BY_ORBILLA:
        raise Fault(f"'{output}': orbilla scrive {WRITTEN_BY_ORBILLA[name]} con questo nome nella cartella in cui "
                    "lavora e lo sovrascriverebbe: scegliere un altro nome")


def is_drawing(path: str) -> bool:
    from ..readers.drawing import looks_like_drawing
    return path.lower().endswith(".dxf") or looks_like_drawing(path)


def read_inputs(inputs: Sequence[str], selection: Selection, columns: Columns | None,
                curve_column: str | None = None) -> Collection:
    from ..readers.drawing import Collection, read_drawing
    from ..readers.provenance import SourceFile
    from ..writers.provenance_file import modified_time
    collection = Collection()
    drawings = 0
    for path in inputs:
        require_file(path)
        first = len(collection.curves)
        if is_drawing(path):
            drawings += 1
            read_drawing(path, selection, collection)
            for c in collection.curves[first:]:
                c.source = path
                # With several inputs the user needs the file a curve came from.
                if len(inputs) > 1:
                    c.origin = f"{path}: {c.origin}"
            chosen = (None if selection.layer is None else
                      sorted({c.layer for c in collection.curves[first:] if c.layer is not None}))
            collection.sources.append(SourceFile(path, modified_time(path), "drawing", chosen, None))
        else:
            reading = read_list(path, chosen_columns=columns)
            collection.curves += (split_by_curve(path, reading, curve_column) if curve_column is not None
                                  else [list_curve(path, reading)])
            collection.notes.append(reading_summary(path, reading))
            collection.sources.append(SourceFile(path, modified_time(path), "list", None,
                                                 list_columns_taken(path, reading, curve_column)))
    if selection.names is not None:
        # Named as the user and the drawings write them; a drawing's names are not case sensitive.
        missing = [name for name in selection.names if name.upper() not in collection.layer]
        if missing:
            present = (", ".join(sorted(collection.layer.values(), key=str.upper)) if drawings else
                       "nessuno (non c'e' alcun disegno)")
            raise Fault(f"layer non presenti: {', '.join(missing)}; layer dei disegni: {present}")
    return collection


def list_columns_taken(path: str, reading: ListReading, curve_column: str | None) -> dict[str, int | None]:
    """The columns of a list the points were taken from, counted from 1, as the record keeps them."""
    def counted(index: int | None) -> int | None:
        return None if index is None else index + 1
    curve = None if curve_column is None else curve_column_index(path, reading, curve_column)
    return {"x": reading.columns[0] + 1, "y": reading.columns[1] + 1, "number": counted(reading.number_column),
            "curve": counted(curve)}


def check_curves(curves: list[Curve], kind: str, *, every: int, layer: Sequence[str] | None = None) -> None:
    """`layer`: the layers chosen (None: all), as the user named them, which are then what has no curve."""
    if not curves:
        where = "il disegno non ha" if layer is None else f"i layer {', '.join(layer)} non hanno"
        raise Fault(f"nessuna curva da prendere: {where} LWPOLYLINE, POLYLINE o SPLINE "
                    "(ARC, CIRCLE ed ELLIPSE con --archi, i blocchi con --blocchi)")
    if len(curves) > MAX_CURVES:
        raise Fault(f"{len(curves)} curve: orbilla ne legge al piu' {MAX_CURVES}; "
                    "scegliere i layer con --layer o dividere il disegno")
    worst = max(curves, key=lambda c: len(c.points))
    if len(worst.points) > MAX_POINTS:
        k = curves.index(worst) + 1
        need = math.ceil(len(worst.points) / MAX_POINTS) * every
        raise Fault(f"la curva {k} ({worst.origin}) ha {len(worst.points)} punti: orbilla ne legge "
                    f"al piu' {MAX_POINTS} per curva; diradare con --dirada {need}")
    if kind == "txt" and len(curves) > 1:
        raise Fault(f"{len(curves)} curve: una lista di punti (.txt) ne contiene una sola; "
                    "scrivere un disegno (.dxf)")


def curves_summary(collection: Collection, output: str) -> str:
    lines = [f"Curve prese: {len(collection.curves)}"]
    for k, c in enumerate(collection.curves, start=1):
        where = f"layer '{c.layer}', " if c.layer is not None else ""
        lines.append(f"  curva {k:2d}: {c.origin}, {where}{len(c.points)} punti")
    if collection.notes:
        lines.append("Liste di punti: " + "; ".join(collection.notes) if len(collection.notes) == 1 else
                     "Liste di punti:\n" + "\n".join(f"  {note}" for note in collection.notes))
    if collection.skipped:
        lines.append("Entita' saltate: " + ", ".join(f"{n} {kind}" for kind, n in sorted(collection.skipped.items())))
    else:
        lines.append("Entita' saltate: nessuna")
    lines.append(f"Scritto {output}")
    return "\n".join(lines)


def drawing_units(collection: Collection) -> int:
    """The $INSUNITS the prepared drawing takes: that of the drawings read
    when they name one and agree; none for lists alone or for drawings in
    different units, which nothing here converts."""
    named = collection.units - {0}
    return next(iter(named)) if len(named) == 1 else 0


def prepare(inputs: Sequence[str], output: str, selection: Selection, *, every: int = 1,
            columns: Columns | None = None, curve_column: str | None = None, overwrite: bool = False,
            shown: str | None = None) -> str:
    """Writes the prepared file `output` and returns the summary, which
    names it as `shown` (by default `output`). An existing output is
    replaced only if `overwrite`: `prepara a.dxf b.dxf`, the output
    forgotten, must not take the user's b.dxf."""
    kind = prepared_kind(output)
    refuse_orbilla_name(output)
    refuse_input_as_output(inputs, output)
    if os.path.lexists(output) and not overwrite:
        raise Fault(f"'{output}' esiste gia': sceglierne un altro nome o permettere di sovrascriverlo con "
                    "--sovrascrivi")
    sidecar = sidecar_path(output)
    refuse_input_as_output(inputs, sidecar)
    collection = read_inputs(inputs, selection, columns, curve_column)
    if every > 1:
        from ..readers.sampling import thin_curve
        collection.curves = [thin_curve(c, every) for c in collection.curves]
    check_curves(collection.curves, kind, every=every, layer=selection.names)
    curves = collection.curves
    span, largest = spans(p for c in curves for p in c.points)
    k = scale_exponent(span, largest)
    for c in curves if k else []:
        c.points = [(shifted(x, k), shifted(y, k)) for x, y in c.points]
    if kind == "dxf":
        text = drawing_text(curves, units=drawing_units(collection), scale=k)
    else:
        text = point_list_text(curves[0], curves[0].origin, scale=k)
    data = text.encode("utf-8")
    write_atomically(output, data)
    shown = output if shown is None else shown
    # The file written is said last, on one line with its record.
    summary = curves_summary(collection, shown)
    if k:
        # Said with what was taken, before the line that names the file written.
        taken, _, written = summary.rpartition("\n")
        summary = f"{taken}\n{scale_line(k, shown, span)}\n{written}"
    return summary + write_sources(
        sidecar, provenance_text(provenance_of(curves, collection.sources, output, data)), sidecar_path(shown))


def write_sources(sidecar: str, text: str, shown: str) -> str:
    """Writes the record of where the points came from, and says where.
    The prepared file is whole without it: a record that cannot be written
    is said, and an older one, whose digest is no longer the file's, goes."""
    try:
        write_atomically(sidecar, text)
    except OSError as e:
        with contextlib.suppress(OSError):
            os.remove(sidecar)
        return f" (provenienza dei punti non scritta: '{shown}': {os_reason(e)})"
    return f" (provenienza dei punti: {shown})"
