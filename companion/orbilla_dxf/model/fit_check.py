"""A run of orbilla checked after the fact: its suspected blunders and the
curves that do not look like curves of its family, with the warnings and
the JSON entries that adatta and esporta give of them.

A point of a curve named as foreign is not listed as a suspect: the
curve's warning covers it, and leaving out its points one by one would
empty a frame of four corners, which orbilla refuses. A foreign curve also
pulls the family off the others and so hides their blunders in the misfit,
which each curve's own noise then takes in: with curves named, the points
of the others are tested again on the family fitted without them."""
from collections.abc import Sequence
from dataclasses import dataclass, replace
from typing import Any

import numpy as np
from numpy.typing import ArrayLike

from .family import Family, signed_distances
from .blunders import SIGNIFICANCE, Blunders, Suspect, critical_value, find_blunders, refit
from .stray_curves import StrayCurve, stray_curves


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


def check_fit(family: Family, points: Sequence[ArrayLike], *, significance: float = SIGNIFICANCE) -> FitCheck:
    """The check of the fitted `family` on the curves' `points` ((n_k, 2))."""
    curves = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points]
    found = find_blunders(family, curves, significance=significance)
    strays = stray_curves(found.family, curves, found)
    named = {s.curve for s in strays}
    if named:
        rest = [p[:0] if k in named else p for k, p in enumerate(curves)]
        without = refit(found.family, rest)
        if without is not None:
            again = find_blunders(without, rest, significance=significance)
            # Positions and residuals as in the run checked: the curves
            # named were emptied, the others are whole.
            residuals = signed_distances(family, curves)
            found = replace(again, suspects=[replace(s, residual=float(residuals[s.curve][s.index]))
                                             for s in again.suspects])
    return FitCheck(found, strays, [s for s in found.suspects if s.curve not in named],
                    sum(len(p) for p in curves))
