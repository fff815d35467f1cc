"""`adatta --scarta`: the fit redone without its suspected blunders.

After a run the points are tested (model.fit_check); the suspects, and
with --scarta-curve the curves named as foreign, are left out of a new
input beside the original (curve_giro2.dxf, ...), orbilla runs again on it
from the last round's final values, and so on until a round finds nothing
to leave out or the limit of rounds is reached. Each earlier round's
results move to a subfolder (giro1, ...); the folder keeps the last
round's under their usual names, and scartati.csv lists every point left
out with its round, numbered as in the first round's input.

A curve keeps at least one point: a suspect that would empty it stays, as
orbilla refuses a curve without points. Without --scarta-curve a foreign
curve stays whole (fit_check lists none of its points as suspects)."""
from __future__ import annotations

import os
from collections.abc import Callable, Sequence
from dataclasses import dataclass, replace

import numpy as np

from ..core.atomic_write import write_atomically
from ..model.family import fold_half_turn
from ..model.fit_check import FitCheck, check_fit
from ..readers.curve import Curve
from ..readers.orbilla_input import read_orbilla_input
from ..readers.report import Report, read_report
from ..readers.user_units import in_user_units
from ..writers.coefficient_file import coefficient_file_text
from ..readers.provenance import Provenance, read_provenance, sidecar_path
from ..writers.orbilla_input import drawing_text
from ..writers.provenance_file import kept_points, provenance_text
from .blunder_lists import DISCARDED_FILE, ListedPoint, listed, points_text

ROUND_FOLDER = "giro{}"
ROUND_INPUT = "curve_giro{}.dxf"
ROUND_COEFFICIENTS = "stima_giro{}.coe"
REPORT = "orbilla.txt"


@dataclass
class Round:
    """A round's run: its input's curves, where each of their points came
    from (curve and index in the first round's input, from 0), its report,
    its check, the report in the user's units, which the check and the
    lists speak in (the report itself when prepara did not scale the
    points for orbilla), and the first round's input's record of where its
    points came from in the user's files (None without one)."""
    curves: list[Curve]
    origins: list[tuple[int, np.ndarray]]
    report: Report
    check: FitCheck
    shown: Report
    found: Provenance | None = None

    def origin(self, k: int, i: int) -> tuple[int, int]:
        curve, indices = self.origins[k]
        return curve, int(indices[i])


def checked_round(folder: str, input_name: str, origins: list[tuple[int, np.ndarray]] | None = None,
                  found: Provenance | None = None) -> Round:
    """The run just made in `folder` on `input_name`, checked; the first
    round's unless `origins` (and the first input's record `found`) are given."""
    curves, _ = read_orbilla_input(os.path.join(folder, input_name))
    rep = read_report(os.path.join(folder, REPORT))
    shown = in_user_units(rep, folder)
    points = [np.array(c.points, dtype=np.float64).reshape(-1, 2) / 10.0 ** shown.scale for c in curves]
    if origins is None:
        origins = [(k, np.arange(len(c.points))) for k, c in enumerate(curves)]
        found = read_provenance(folder, input_name, rep.npt)
    return Round(curves, origins, rep, check_fit(shown.family(), points), shown, found)


def left_out(current: Round, number: int, *,
             curves_too: bool) -> tuple[list[ListedPoint], list[int], Round | None]:
    """The points round `number` leaves out of the next, the curves it
    keeps and the next round's curves and origins (its report and check
    still those of round `number`); None when nothing is left out."""
    drop_curves = current.check.stray() if curves_too else set()
    if len(drop_curves) == len(current.curves):
        drop_curves = set()
    by_curve: dict[int, list[tuple[int, float]]] = {}
    for s in current.check.suspects:
        by_curve.setdefault(s.curve, []).append((s.index, s.statistic))
    out: list[ListedPoint] = []
    curves, origins, kept = [], [], []
    for k, c in enumerate(current.curves):
        if k in drop_curves:
            out += [listed(current.shown, k, i, None, origin=current.origin(k, i), round_=number,
                           found=current.found) for i in range(len(c.points))]
            continue
        gone = dict(by_curve.get(k, []))
        if len(gone) >= len(c.points):
            gone = {}
        out += [listed(current.shown, k, i, w, origin=current.origin(k, i), round_=number, found=current.found)
                for i, w in sorted(gone.items())]
        keep = np.array([i not in gone for i in range(len(c.points))], dtype=bool)
        curves.append(replace(c, points=[p for p, stays in zip(c.points, keep) if stays]))
        origins.append((current.origins[k][0], current.origins[k][1][keep]))
        kept.append(k)
    if not out:
        return [], kept, None
    return out, kept, Round(curves, origins, current.report, current.check, current.shown, current.found)


def keep_round(folder: str, number: int, names: Sequence[str]) -> None:
    """Moves round `number`'s results into its subfolder."""
    keep_in(folder, ROUND_FOLDER.format(number), names)


def keep_in(folder: str, name: str, names: Sequence[str]) -> None:
    """Moves the files `names` of `folder` into its subfolder `name`."""
    sub = os.path.join(folder, name)
    os.makedirs(sub, exist_ok=True)
    for name in names:
        if os.path.exists(os.path.join(folder, name)):
            os.replace(os.path.join(folder, name), os.path.join(sub, name))


def write_round_input(folder: str, name: str, following: Round) -> None:
    """The next round's input `name` and, when the first round's input has
    one, its record of where the points came from, of the points it keeps."""
    data = drawing_text(following.curves, scale=following.shown.scale).encode("utf-8")
    found = following.found
    if found is not None:
        # Before the input, as prepara writes them.
        write_atomically(os.path.join(folder, sidecar_path(name)),
                         provenance_text(kept_points(found, following.origins, name, data)))
    write_atomically(os.path.join(folder, name), data)


def discard_rounds(folder: str, first: Round, *, run: Callable[[str], None], results: Callable[[Round], None],
                   names: Sequence[str], curves_too: bool, limit: int) -> tuple[Round, int]:
    """The rounds from the first, whose run is made: `run(coefficients)`
    runs orbilla in `folder` on a coefficient file, `results(round)` writes
    the results (pictures, lists) of a round before the last, `names` are
    the files of a round's results, `limit` the most rounds. Returns the
    last round, whose results are the caller's to write once it knows what
    the rounds did, and the count of rounds; scartati.csv is written."""
    current, number, gone = first, 1, []
    while number < limit:
        out, kept, following = left_out(current, number, curves_too=curves_too)
        if following is None:
            break
        results(current)
        gone += out
        # Written before the next round's results, whose pictures mark them.
        write_atomically(os.path.join(folder, DISCARDED_FILE),
                         points_text(gone, rounds=True, sourced=first.found is not None))
        keep_round(folder, number, names)
        number += 1
        name = ROUND_INPUT.format(number)
        coefficients = ROUND_COEFFICIENTS.format(number)
        # The next round starts where this one ended, its rotation folded
        # as every angle the companion writes.
        family = current.report.family()
        family = replace(family, rotation=fold_half_turn(family.rotation), a=tuple(family.a[k] for k in kept))
        write_round_input(folder, name, following)
        write_atomically(os.path.join(folder, coefficients), coefficient_file_text(name, family))
        run(coefficients)
        current = checked_round(folder, name, following.origins, following.found)
    if not gone:
        write_atomically(os.path.join(folder, DISCARDED_FILE),
                         points_text(gone, rounds=True, sourced=first.found is not None))
    return current, number
