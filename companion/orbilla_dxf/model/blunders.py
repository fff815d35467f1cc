"""Suspected blunders among the points of a fit: the w-test of each point.

At the fitted family, with J the Jacobian of the signed distances r, a
point's residual has the variance sigma_k^2 (1 - h_i), sigma_k the noise of
its curve, h_i its leverage (the diagonal of J (J^T J)^-1 J^T) and 1 - h_i
its redundancy number. Its test value w_i = r_i / (sigma_k sqrt(1 - h_i))
is a standard normal variable when every point belongs to its curve.

Each curve's sigma_k is its variance component (variance_components.py),
taken from the points themselves but robustly, so that the blunders being
looked for do not inflate it and hide themselves, and per curve, so that a
curve digitised with less care does not have its points called blunders.
Being estimated, sigma_k makes w_i a Student variable rather than a normal
one: each curve's critical value is Student's, with its noise's degrees of
freedom, which for a curve of some tens of points is well above the
normal's.

The significance is that of the whole fit, split over its points as
Bonferroni does (a point is suspect when |w| exceeds the normal quantile of
significance / (2 points)): a run of 600 clean points tested each at 0.1 %
would flag one in almost half the runs; split, one run in a thousand.

A least-squares fit leans towards its blunders, which shrinks their
residuals and swells the others': tested once, a tenth of the points moved
by a few times the noise hide. So the test is iterated as data snooping
does, but a batch at a time rather than one point (a refit per blunder
would be thousands of fits at 60,000 points): the suspects of a round are
set aside, the family refitted on the rest from where it was, and the rest
tested again, until a round finds none."""
import math
from collections.abc import Sequence
from dataclasses import dataclass

import numpy as np
from numpy.typing import ArrayLike
from scipy.stats import norm
from scipy.stats import t as student

from .family import Family, length_unit
from .family_fit import refine
from .variance_components import UNTESTABLE, components, residuals_at

SIGNIFICANCE = 0.001
# Rounds of the iterated test; each after the first needs a refit, and a
# round that sets no point aside ends it.
ROUNDS = 20


@dataclass(frozen=True)
class Suspect:
    curve: int        # from 0
    index: int        # the point's position in its curve, from 0
    x: float
    y: float
    residual: float   # at the family tested
    statistic: float  # w, signed as the residual, in the round that set it aside
    round: int        # from 1


@dataclass(frozen=True)
class PointTest:
    """The pooled noise, the normal critical value, and per curve its noise,
    its critical value and each point's residual, redundancy and w (0 for
    an untestable point)."""
    sigma: float
    critical: float
    significance: float
    noises: list[float]
    criticals: list[float]
    residuals: list[np.ndarray]
    redundancy: list[np.ndarray]
    statistics: list[np.ndarray]
    suspects: list[Suspect]

    def flagged(self, k: int) -> np.ndarray:
        """Which points of curve k are suspect."""
        return np.abs(self.statistics[k]) > self.criticals[k]


def critical_value(significance: float, points: int, degrees_of_freedom: float = math.inf) -> float:
    """|w| beyond which a point is suspect, the significance split over
    `points` two-sided tests, for a noise of `degrees_of_freedom`."""
    tail = significance / (2 * max(points, 1))
    if math.isinf(degrees_of_freedom):
        return float(norm.isf(tail))
    return float(student.isf(tail, max(degrees_of_freedom, 1.0)))


def point_test(family: Family, points: Sequence[ArrayLike], *, significance: float = SIGNIFICANCE) -> PointTest:
    """The w-test of every point of the curves' `points` ((n_k, 2) arrays)
    at `family`, once, each curve against its own noise."""
    curves = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points]
    at = residuals_at(family, curves)
    noise = components(at.residuals, at.redundancy)
    testable = [red >= UNTESTABLE for red in at.redundancy]
    tests = int(sum(np.count_nonzero(t) for t in testable))
    criticals = [critical_value(significance, tests, dof) for dof in noise.degrees_of_freedom]
    statistics = []
    for v, red, t, sigma in zip(at.residuals, at.redundancy, testable, noise.sigmas):
        w = np.zeros_like(v)
        if sigma > 0:
            w[t] = v[t] / (sigma * np.sqrt(red[t]))
        statistics.append(w)
    suspects = [Suspect(k, int(i), float(curves[k][i, 0]), float(curves[k][i, 1]), float(at.residuals[k][i]),
                        float(statistics[k][i]), 1)
                for k in range(len(curves)) for i in np.flatnonzero(np.abs(statistics[k]) > criticals[k])]
    return PointTest(noise.pooled, critical_value(significance, tests), significance, noise.sigmas, criticals,
                     at.residuals, at.redundancy, statistics, suspects)


@dataclass(frozen=True)
class Blunders:
    """The suspects of every round, the family refitted without them, the
    noise and test of the last round (the points kept), and which points
    were kept, per curve."""
    suspects: list[Suspect]
    family: Family
    last: PointTest
    kept: list[np.ndarray]
    rounds: int


def refit(family: Family, curves: Sequence[np.ndarray]) -> Family | None:
    """The least-squares family of `curves` from `family` in units where no
    product of lengths overflows, or None when it does not converge."""
    unit = length_unit(curves, family)
    found = refine(family.scaled(1 / unit), [p / unit for p in curves])
    return None if found is None else found.scaled(unit)


def find_blunders(family: Family, points: Sequence[ArrayLike], *, significance: float = SIGNIFICANCE) -> Blunders:
    """The iterated w-test from the fitted `family`: the suspects, each with
    its residual at `family` and its position in the curves as given."""
    curves = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points]
    kept = [np.ones(len(p), dtype=bool) for p in curves]
    first = point_test(family, curves, significance=significance)
    found: list[Suspect] = []
    test, fam, rounds = first, family, 1
    while True:
        positions = [np.flatnonzero(m) for m in kept]
        for s in test.suspects:
            i = int(positions[s.curve][s.index])
            kept[s.curve][i] = False
            found.append(Suspect(s.curve, i, s.x, s.y, float(first.residuals[s.curve][i]), s.statistic, rounds))
        if not test.suspects or rounds == ROUNDS:
            break
        remaining = [p[m] for p, m in zip(curves, kept)]
        refitted = refit(fam, remaining)
        if refitted is None:
            break
        fam, rounds = refitted, rounds + 1
        test = point_test(fam, remaining, significance=significance)
    found.sort(key=lambda s: (s.curve, s.index))
    return Blunders(found, fam, test, kept, rounds)
