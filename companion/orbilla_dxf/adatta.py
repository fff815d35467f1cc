"""`orbilla-dxf adatta INPUT...`: from drawings and point lists to checked
results in one folder: the input prepared for orbilla, the starting
values estimated from its points, orbilla run on them with its console
output and warnings kept, the picture and the drawing for CAD of its
result, and a short summary.

Nothing is written when a step before the run refuses; a run that faults
keeps what it wrote and gives its exit status."""
from __future__ import annotations

import contextlib
import math
import os
import shutil
import subprocess
from collections.abc import Sequence
from typing import TYPE_CHECKING

from .avvisi import soloavvisi
from .completo import completa
from .guasto import Guasto, distinto, motivo
from .immagine import disegna
from .iniziali import stimafile
from .prepara import prepara
from .programma import trova
from .rapporto import Rapporto, leggirapporto
from .scrittura import scrivi

if TYPE_CHECKING:
    from .disegno import Scelta
    from .elenco import Colonne

CURVE = "curve.dxf"
COEFFICIENTI = "stima.coe"
CONSOLE = "console.txt"
AVVISI = "avvisi.txt"
ORBILLA = ("orbilla.txt", "orbilla.coe", "orbilla.dxf")


def nomi(inputs: Sequence[str], folder: str | None) -> tuple[str, str, str]:
    """The folder (by default named after the first input) and the names of
    the picture and of the drawing for CAD in it."""
    stem = os.path.splitext(os.path.basename(inputs[0]))[0] or "orbilla"
    return folder if folder is not None else stem, f"{stem}.png", f"{stem}_cad.dxf"


def cartella(folder: str, *, sovrascrivi: bool = False) -> bool:
    """Whether the folder has to be made; refuses one that is no folder or
    holds files, unless they may be overwritten."""
    if not os.path.exists(folder):
        return True
    if not os.path.isdir(folder):
        raise Guasto(f"'{folder}' non e' una cartella: sceglierne un'altra con --cartella")
    if os.listdir(folder) and not sovrascrivi:
        raise Guasto(f"la cartella '{folder}' non e' vuota: sceglierne un'altra con --cartella "
                     "o permettere di sovrascriverne i file con --sovrascrivi")
    return False


def esegui(program: str, folder: str) -> tuple[int, list[str]]:
    """Runs orbilla in `folder` on the coefficient file; one more line
    answers the RETURN it waits for after a fault. Keeps the console output
    and standard error there; returns the exit status and the lines of
    standard error."""
    try:
        run = subprocess.run([program], cwd=folder, input=f"{COEFFICIENTI}\n\n".encode(), capture_output=True)
    except OSError as e:
        # Not a program the system can start (no interpreter line, another
        # machine's binary): the command line's OSError would say "write".
        raise Guasto(f"impossibile eseguire '{program}': {motivo(e)}") from None
    for name, data in ((CONSOLE, run.stdout), (AVVISI, run.stderr)):
        scrivi(os.path.join(folder, name), data)
    return run.returncode, run.stderr.decode("latin-1").splitlines()


def mostra(folder: str, picture: str, cad: str) -> None:
    drawing = os.path.join(folder, "orbilla.dxf")
    disegna(drawing, os.path.join(folder, picture))
    completa(drawing, os.path.join(folder, cad))


def riepilogoadatta(folder: str, rep: Rapporto, avvisistima: list[str], avvisiorbilla: list[str],
                    files: list[str]) -> str:
    s = rep.condivisi
    lines = ["", f"Risultato di orbilla in {folder}:",
             f"Scarto quadratico medio       {rep.sqm:14.6f}",
             f"Distanza centro fuoco         {s['c']:14.6f}",
             f"Centro X                      {s['cx']:14.6f}",
             f"Centro Y                      {s['cy']:14.6f}",
             f"Rotazione in gradi (orbilla)  {s['rotation_deg_cw']:14.6f}  oraria",
             f"Rotazione in gradi (CAD)      {-s['rotation_deg_cw']:14.6f}  antioraria"]
    for k, (a, b) in enumerate(zip(rep.a, rep.b), start=1):
        lines.append(f"Curva {k:3d}: semiasse maggiore {a:14.6f}, minore {b:14.6f}")
    for what, warnings in (("della stima", avvisistima), ("di orbilla", avvisiorbilla)):
        lines.append(f"Avvisi {what}: " + ("nessuno" if not warnings else str(len(warnings))))
        lines += [f"  {w}" for w in warnings]
    lines.append("File: " + ", ".join(files))
    return "\n".join(lines)


def adatta(inputs: Sequence[str], scelta: Scelta, *, ogni: int = 1, colonne: Colonne | None = None,
           folder: str | None = None, sovrascrivi: bool = False, programma: str | None = None) -> str:
    """Returns the text to print; raises Guasto on a refusal and on a run of
    orbilla that faults (with its exit status)."""
    program = trova(programma)
    folder, picture, cad = nomi(inputs, folder)
    files = [CURVE, COEFFICIENTI, *ORBILLA, CONSOLE, AVVISI, picture, cad]
    for name in files:
        distinto(inputs, os.path.join(folder, name))
    made = cartella(folder, sovrascrivi=sovrascrivi)
    # A refusal writes nothing: not the folder, nor in a folder that was
    # there the prepared drawing that the estimate then refused.
    fresh = [os.path.join(folder, name) for name in (CURVE, COEFFICIENTI)
             if not os.path.exists(os.path.join(folder, name))]
    os.makedirs(folder, exist_ok=True)
    try:
        prepared = prepara(inputs, os.path.join(folder, CURVE), scelta, ogni=ogni, colonne=colonne)
        est, _, avvisistima = stimafile(os.path.join(folder, CURVE), os.path.join(folder, COEFFICIENTI), CURVE)
    except BaseException:
        if made:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            for path in fresh:
                with contextlib.suppress(FileNotFoundError):
                    os.remove(path)
        raise
    status, errors = esegui(program, folder)
    if status != 0:
        line = next((e for e in reversed(errors) if e.startswith("Errore")), f"stato d'uscita {status}")
        raise Guasto(f"orbilla si e' fermato: {line} (console in {os.path.join(folder, CONSOLE)})", stato=status)
    mostra(folder, picture, cad)
    rep = leggirapporto(os.path.join(folder, "orbilla.txt"))
    start = (f"Stima dei valori iniziali: scarto quadratico medio {est.sqm:.6f}, rotazione "
             f"{math.degrees(est.famiglia.rotazione):.4f} gradi (orbilla), scritta in {COEFFICIENTI}")
    return prepared + "\n" + start + "\n" + riepilogoadatta(folder, rep, avvisistima, soloavvisi(errors), files)
