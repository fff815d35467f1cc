"""`orbilla-dxf stima INPUT OUTPUT.coe`: the starting values worked out
from the points of a file orbilla reads, written as a coefficient file that
names the input, so that the user types only that file's name."""
from __future__ import annotations

import argparse
import math
import os
from typing import TYPE_CHECKING

from ..core.atomic_write import write_atomically
from ..core.console import say
from ..core.fault import Fault
from ..core.input_files import refuse_input_as_output
from ..core.orbilla_warnings import print_warning
from ..readers.run_units import run_scale
from ..core.staging import settle_run

if TYPE_CHECKING:
    from ..model.estimator import Estimate
    from ..readers.curve import Curve

SUMMARY = "valori iniziali stimati dai punti, in un file di coefficienti"

DESCRIPTION = """Valori iniziali stimati dai punti, in un file di coefficienti.

INGRESSO e' un file che orbilla legge: un disegno di POLYLINE classiche (come
quello che scrive 'orbilla-dxf prepara') o una lista di punti (il numero dei
punti, poi X Y; il nome finisce in t). Per ogni curva un'ellisse algebrica,
poi la famiglia di ellissi concentriche e confocali dalle curve e una
correzione ai minimi quadrati delle distanze dei punti. USCITA, che deve
finire in e minuscola (come .coe), nomina INGRESSO e contiene i valori
iniziali nella forma di orbilla (rotazione in gradi, oraria): a orbilla
basta darne il nome. Gli avvisi ('Avviso: ...' su standard error) dicono
quando i dati non sembrano una sola famiglia; la stima viene scritta lo
stesso."""


def register(subparsers: argparse._SubParsersAction, common: argparse.ArgumentParser) -> None:
    e = subparsers.add_parser("stima", description=DESCRIPTION, parents=[common], help=SUMMARY)
    e.add_argument("input_path", metavar="INGRESSO", help="un disegno o una lista di punti che orbilla legge")
    e.add_argument("output", metavar="USCITA.coe", help="il file di coefficienti da scrivere")


def run(args: argparse.Namespace) -> None:
    settle_run(args.input_path)
    est, curves, warnings = estimate_file(args.input_path, args.output)
    say(estimate_summary(args.input_path, args.output, est, curves))
    for w in warnings:
        print_warning(w)


def check_coefficient_name(output: str) -> None:
    # orbilla reads a name as a coefficient file only by its last letter.
    if not output.endswith("e"):
        raise Fault(f"'{output}': un file di coefficienti deve finire in e minuscola (come .coe), "
                    "perche' orbilla legge come coefficienti solo un nome che finisce cosi'")


def estimate_file(path: str, output: str, input_name: str | None = None) -> tuple[Estimate, list[Curve], list[str]]:
    """Estimates the family of the curves of `path` and writes `output`
    naming the input as `input_name` (by default `path`). Returns the estimate
    (Estimate), the curves and the warnings."""
    # numpy and scipy only when an estimate is asked for.
    import numpy as np

    from ..model.estimator import estimate
    from ..readers.orbilla_input import read_orbilla_input
    from ..writers.coefficient_file import coefficient_file_text
    check_coefficient_name(output)
    refuse_input_as_output([path], output)
    curves, warnings = read_orbilla_input(path)
    # Points prepara scaled for orbilla are estimated in the user's units,
    # which the summary and the warnings speak in; the file holds orbilla's.
    k = run_scale(os.path.dirname(path), os.path.basename(path))
    points = [np.array(c.points, dtype=np.float64).reshape(-1, 2) / 10.0 ** k for c in curves]
    # A step that divides by zero or overflows is no estimate: raised, so
    # that it ends here with its own line instead of as numpy's warnings.
    try:
        with np.errstate(divide="raise", over="raise", invalid="raise", under="ignore"):
            est = estimate(points)
    except FloatingPointError:
        raise Fault(f"'{path}': i punti non danno una stima: un calcolo non ha un risultato finito") from None
    fam = est.family
    values = [fam.c, fam.cx, fam.cy, fam.rotation, *fam.a]
    if not all(math.isfinite(v) for v in values):
        raise Fault(f"'{path}': la stima non ha dato valori finiti")
    write_atomically(output, coefficient_file_text(path if input_name is None else input_name,
                                                   fam.scaled(10.0 ** k) if k else fam))
    return est, curves, warnings + est.warnings


def estimate_summary(path: str, output: str, est: Estimate, curves: list[Curve]) -> str:
    """The estimate in Italian, the rotation in both senses."""
    fam = est.family
    deg = math.degrees(fam.rotation)
    lines = [f"Stima da {path}: {len(curves)} curv{'a' if len(curves) == 1 else 'e'}, "
             f"{sum(len(c.points) for c in curves)} punti",
             f"Distanza centro fuoco         {fam.c:14.6f}",
             f"Centro X                      {fam.cx:14.6f}",
             f"Centro Y                      {fam.cy:14.6f}",
             f"Rotazione in gradi (orbilla)  {deg:14.6f}  oraria, come la si da' a orbilla",
             f"Rotazione in gradi (CAD)      {-deg:14.6f}  antioraria, come la mostra un programma CAD"]
    for k, a in enumerate(fam.a):
        lines.append(f"Semiasse maggiore {k + 1:3d}         {a:14.6f}  minore {fam.semi_minor(k):14.6f}")
    how = "dopo i minimi quadrati robusti" if est.robust else "dopo i minimi quadrati" if est.refined else "algebrica"
    used = "" if not est.left_out else f", sulle {len(fam.a) - len(est.left_out)} curve usate"
    lines.append(f"Scarto quadratico medio       {est.rms:14.6f}  (stima {how}{used})")
    lines.append(f"Scritto {output}: a orbilla basta dare il nome {output} come file d'ingresso")
    return "\n".join(lines)
