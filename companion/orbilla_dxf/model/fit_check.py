"""A run of orbilla checked after the fact: its suspected blunders and the
curves that do not look like curves of its family, with the warnings and
the JSON entries that adatta and esporta give of them.

A point of a curve named as foreign is not listed as a suspect: the
curve's warning covers it, and leaving out its points one by one would
empty a frame of four corners, which orbilla refuses. A foreign curve also
pulls the family off the others and so hides their blunders in the misfit:
with curves named, the suspects are those of the others' points tested
again on the family fitted without them."""
from collections.abc import Sequence
from dataclasses import dataclass, replace
from typing import Any

import numpy as np
from numpy.typing import ArrayLike

from .family import Family, signed_distances
from .blunders import SIGNIFICANCE, Blunders, Suspect, critical_value, find_blunders
from .stray_curves import StrayCurve, stray_curves
from ..core.read_once import worked_once


@dataclass(frozen=True)
class FitCheck:
    blunders: Blunders
    strays: list[StrayCurve]
    suspects: list[Suspect]     # those outside the stray curves, in curve order
    points: int                 # tested, in all

    def stray(self) -> set[int]:
        return {s.curve for s in self.strays}

    def warnings(self, listing: str) -> list[str]:
        """The Italian warning lines, without their prefix; the suspects'
        line names the file `listing` that lists them."""
        out = [s.warning() for s in self.strays]
        if self.suspects:
            counts: dict[int, int] = {}
            for s in self.suspects:
                counts[s.curve] = counts.get(s.curve, 0) + 1
            each = ", ".join(f"curva {k + 1}: {n}" for k, n in sorted(counts.items()))
            n = len(self.suspects)
            out.append(f"{n} punt{'o' if n == 1 else 'i'} sospett{'o' if n == 1 else 'i'} ({each}), vedi {listing}")
        return out

    def document(self) -> dict[str, Any]:
        """The JSON's entries: the test, the suspects, the stray curves."""
        return {
            "blunder_test": {"significance": self.blunders.last.significance, "correction": "bonferroni",
                             "iterated": True, "rounds": self.blunders.rounds,
                             "critical_value": critical_value(self.blunders.last.significance, self.points),
                             "sigma": self.blunders.last.sigma},
            "suspects": [{"curve": s.curve + 1, "number": s.index + 1, "x": s.x, "y": s.y, "residual": s.residual,
                          "statistic": s.statistic} for s in self.suspects],
            "stray_curves": [{"curve": s.curve + 1, "description": s.description} for s in self.strays],
        }


@worked_once
def check_fit(family: Family, points: Sequence[ArrayLike], *, significance: float = SIGNIFICANCE) -> FitCheck:
    """The check of the fitted `family` on the curves' `points` ((n_k, 2))."""
    curves = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points]
    first = find_blunders(family, curves, significance=significance)
    strays = stray_curves(first.family, curves, first)
    found = strays.blunders
    if found is not first:
        # Residuals as in the run checked, not at the family without the
        # curves named; positions are those of the curves as given.
        residuals = signed_distances(family, curves)
        found = replace(found, suspects=[replace(s, residual=float(residuals[s.curve][s.index]))
                                         for s in found.suspects])
    named = {s.curve for s in strays.curves}
    return FitCheck(found, strays.curves, [s for s in found.suspects if s.curve not in named],
                    sum(len(p) for p in curves))
