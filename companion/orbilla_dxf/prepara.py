"""`orbilla-dxf prepara`: drawings and point lists in, one file orbilla
reads out: a drawing of classic polylines (OUTPUT ending in .dxf) or a
plain point list of one curve (OUTPUT ending in .txt).

Nothing is written unless the whole result is within what orbilla reads
(30 curves of 2000 points at most); the refusal says how to get there."""
import math
import os
from collections.abc import Sequence

from .campiona import dirada
from .curva import Curva
from .disegno import Raccolta, Scelta, comincia, leggidisegno
from .elenco import Colonne, leggielenco
from .guasto import Guasto, distinto, esiste
from .limiti import MAXCURVE, MAXPT
from .scrittura import scrivi, testodisegno, testoelenco


def tipouscita(output: str) -> str:
    """'dxf' or 'txt'. orbilla takes a name ending in a lower-case t for a
    point list and anything else for a drawing, so a list must end in .txt
    exactly."""
    if output.lower().endswith(".dxf"):
        return "dxf"
    if output.endswith(".txt"):
        return "txt"
    if output.lower().endswith(".txt"):
        raise Guasto(f"'{output}': una lista di punti deve finire in .txt minuscolo, "
                     "perche' orbilla legge come disegno DXF un nome che finisce in T maiuscola")
    raise Guasto(f"'{output}': il file di uscita deve finire in .dxf (disegno) o in .txt (lista di punti)")


# What orbilla writes in the folder it runs in, replacing what is there: a
# file prepared under one of these names would be lost by the run it is for.
SCRITTIDAORBILLA = {"orbilla.txt": "il suo rapporto", "orbilla.dxf": "il suo disegno"}


def sovrascritta(output: str) -> None:
    name = os.path.basename(output)
    if name in SCRITTIDAORBILLA:
        raise Guasto(f"'{output}': orbilla scrive {SCRITTIDAORBILLA[name]} con questo nome nella cartella in cui "
                     "lavora e lo sovrascriverebbe: scegliere un altro nome")


def edisegno(path: str) -> bool:
    return path.lower().endswith(".dxf") or comincia(path)


def leggiingressi(inputs: Sequence[str], scelta: Scelta, colonne: Colonne | None) -> Raccolta:
    racc = Raccolta()
    drawings = 0
    for path in inputs:
        esiste(path)
        if edisegno(path):
            drawings += 1
            first = len(racc.curve)
            leggidisegno(path, scelta, racc)
            # With several inputs the user needs the file a curve came from.
            for c in racc.curve[first:] if len(inputs) > 1 else []:
                c.origine = f"{path}: {c.origine}"
        else:
            racc.curve.append(leggielenco(path, scelte=colonne))
    if scelta.layer is not None:
        missing = sorted(scelta.layer - racc.layer)
        if missing:
            present = ", ".join(sorted(racc.layer)) if drawings else "nessuno (non c'e' alcun disegno)"
            raise Guasto(f"layer non presenti: {', '.join(missing)}; layer dei disegni: {present}")
    return racc


def controlla(curve: list[Curva], kind: str, *, ogni: int, layer: set[str] | None = None) -> None:
    """`layer`: the layers chosen (None: all), which are then what has no curve."""
    if not curve:
        where = "il disegno non ha" if layer is None else f"i layer {', '.join(sorted(layer))} non hanno"
        raise Guasto(f"nessuna curva da prendere: {where} LWPOLYLINE, POLYLINE o SPLINE "
                     "(ARC, CIRCLE ed ELLIPSE con --archi, i blocchi con --blocchi)")
    if len(curve) > MAXCURVE:
        raise Guasto(f"{len(curve)} curve: orbilla ne legge al piu' {MAXCURVE}; "
                     "scegliere i layer con --layer o dividere il disegno")
    worst = max(curve, key=lambda c: len(c.punti))
    if len(worst.punti) > MAXPT:
        k = curve.index(worst) + 1
        need = math.ceil(len(worst.punti) / MAXPT) * ogni
        raise Guasto(f"la curva {k} ({worst.origine}) ha {len(worst.punti)} punti: orbilla ne legge "
                     f"al piu' {MAXPT} per curva; diradare con --dirada {need}")
    if kind == "txt" and len(curve) > 1:
        raise Guasto(f"{len(curve)} curve: una lista di punti (.txt) ne contiene una sola; "
                     "scrivere un disegno (.dxf)")


def riepilogocurve(racc: Raccolta, output: str) -> str:
    lines = [f"Curve prese: {len(racc.curve)}"]
    for k, c in enumerate(racc.curve, start=1):
        where = f"layer '{c.layer}', " if c.layer is not None else ""
        lines.append(f"  curva {k:2d}: {c.origine}, {where}{len(c.punti)} punti")
    if racc.saltate:
        lines.append("Entita' saltate: " + ", ".join(f"{n} {kind}" for kind, n in sorted(racc.saltate.items())))
    else:
        lines.append("Entita' saltate: nessuna")
    lines.append(f"Scritto {output}")
    return "\n".join(lines)


def prepara(inputs: Sequence[str], output: str, scelta: Scelta, *, ogni: int = 1,
            colonne: Colonne | None = None) -> str:
    kind = tipouscita(output)
    sovrascritta(output)
    distinto(inputs, output)
    racc = leggiingressi(inputs, scelta, colonne)
    if ogni > 1:
        for c in racc.curve:
            c.punti = dirada(c.punti, ogni)
    controlla(racc.curve, kind, ogni=ogni, layer=scelta.layer)
    text = testodisegno(racc.curve) if kind == "dxf" else testoelenco(racc.curve[0], racc.curve[0].origine)
    scrivi(output, text)
    return riepilogocurve(racc, output)
