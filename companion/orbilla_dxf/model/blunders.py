"""Suspected blunders among the points of a fit: the w-test of each point.

At the fitted family, with J the Jacobian of the signed distances r, a
point's residual has the variance sigma^2 (1 - h_i), h_i its leverage (the
diagonal of J (J^T J)^-1 J^T) and 1 - h_i its redundancy number. Its test
value w_i = r_i / (sigma sqrt(1 - h_i)) is a standard normal variable when
every point belongs to its curve with the same independent noise.

sigma comes from the points themselves but robustly (robust_scale), so
that the blunders being looked for do not inflate it and hide themselves.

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

from .family import Family, jacobian, length_unit, signed_distances
from .family_fit import refine

SIGNIFICANCE = 0.001
# A point whose redundancy is below this fixes its own part of the fit (the
# one point of a curve fixes its axis): its residual says nothing.
UNTESTABLE = 1e-6
# Singular values of J below this part of the largest give directions the
# points do not fix (J^T J's condition of 1e12, as for the standard errors);
# leverage is taken in the others.
RANK = 1e-6
# The scale's second step keeps values within this many first-step scales
# and corrects for the normal's tails so cut off.
CUT = 2.5
MAD = 1.0 / norm.ppf(0.75)
# Rounds of the iterated test; each after the first needs a refit, and a
# round that sets no point aside ends it.
ROUNDS = 20
# With a noise per curve, a curve of fewer points than this takes the
# noise of all: a robust scale of a handful of values is itself noise.
OWN_NOISE = 10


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
    """The robust noise, the critical value, and per curve each point's
    residual, redundancy and w (0 for an untestable point)."""
    sigma: float
    critical: float
    significance: float
    noises: list[float]           # per curve: sigma, or its own with per_curve
    residuals: list[np.ndarray]
    redundancy: list[np.ndarray]
    statistics: list[np.ndarray]
    suspects: list[Suspect]

    def flagged(self, k: int) -> np.ndarray:
        """Which points of curve k are suspect."""
        return np.abs(self.statistics[k]) > self.critical


def robust_scale(values: ArrayLike) -> float:
    """The standard deviation of normal values about zero among a minority
    of outliers: the median absolute value made consistent for the normal,
    then the root mean square of the values within CUT of it, corrected for
    the cut, which is about as efficient as the plain RMS on clean values.
    0 for no values."""
    v = np.abs(np.ravel(np.asarray(values, dtype=np.float64)))
    if v.size == 0:
        return 0.0
    first = MAD * float(np.median(v))
    if first == 0.0:
        return 0.0
    kept = v[v <= CUT * first]
    inside = 2 * norm.cdf(CUT) - 1
    shrink = 1 - 2 * CUT * norm.pdf(CUT) / inside
    return math.sqrt(float(np.mean(kept * kept)) / shrink)


def redundancy(jac: np.ndarray) -> np.ndarray:
    """Each row's redundancy number 1 - h_i. Column scaling leaves the
    leverage unchanged, so the columns are scaled to unit length first,
    which keeps the rank decision free of the parameters' units."""
    if jac.shape[0] == 0:
        return np.zeros(0)
    norms = np.linalg.norm(jac, axis=0)
    scaled = jac[:, norms > 0] / norms[norms > 0]
    if scaled.shape[1] == 0:
        return np.ones(jac.shape[0])
    u, s, _ = np.linalg.svd(scaled, full_matrices=False)
    u = u[:, s > RANK * s[0]]
    return np.clip(1.0 - np.sum(u * u, axis=1), 0.0, 1.0)


def critical_value(significance: float, points: int) -> float:
    """|w| beyond which a point is suspect, the significance split over
    `points` two-sided tests."""
    return float(norm.isf(significance / (2 * max(points, 1))))


def point_test(family: Family, points: Sequence[ArrayLike], *,
               significance: float = SIGNIFICANCE, per_curve: bool = False) -> PointTest:
    """The w-test of every point of the curves' `points` ((n_k, 2) arrays)
    at `family`, once; with `per_curve` each curve of OWN_NOISE points or
    more against its own robust noise, for curves measured with different
    noise."""
    curves = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points]
    # In units of `unit`: the Jacobian's products of lengths neither
    # overflow nor vanish in a drawing of any size.
    unit = length_unit(curves)
    inner = [p / unit for p in curves]
    fam = family.scaled(1 / unit)
    residuals = [d * unit for d in signed_distances(fam, inner)]
    red = redundancy(jacobian(fam, inner))
    counts = [len(p) for p in curves]
    per_curve_redundancy = np.split(red, np.cumsum(counts)[:-1]) if counts else []
    testable = red >= UNTESTABLE
    allres = np.concatenate(residuals) if residuals else np.zeros(0)
    standardised = np.zeros_like(allres)
    standardised[testable] = allres[testable] / np.sqrt(red[testable])
    sigma = robust_scale(standardised[testable])
    critical = critical_value(significance, int(np.count_nonzero(testable)))
    parts = np.split(standardised, np.cumsum(counts)[:-1]) if counts else []
    tested = np.split(testable, np.cumsum(counts)[:-1]) if counts else []
    noises = [robust_scale(u[t]) if per_curve and np.count_nonzero(t) >= OWN_NOISE else sigma
              for u, t in zip(parts, tested)]
    statistics = [u / n if n > 0 else np.zeros_like(u) for u, n in zip(parts, noises)]
    suspects = [Suspect(k, int(i), float(curves[k][i, 0]), float(curves[k][i, 1]), float(residuals[k][i]),
                        float(statistics[k][i]), 1)
                for k in range(len(curves)) for i in np.flatnonzero(np.abs(statistics[k]) > critical)]
    return PointTest(sigma, critical, significance, noises, residuals, per_curve_redundancy, statistics, suspects)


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
    unit = length_unit(curves)
    found = refine(family.scaled(1 / unit), [p / unit for p in curves])
    return None if found is None else found.scaled(unit)


def find_blunders(family: Family, points: Sequence[ArrayLike], *,
                  significance: float = SIGNIFICANCE, per_curve: bool = False) -> Blunders:
    """The iterated w-test from the fitted `family`: the suspects, each with
    its residual at `family` and its position in the curves as given."""
    curves = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points]
    kept = [np.ones(len(p), dtype=bool) for p in curves]
    first = point_test(family, curves, significance=significance, per_curve=per_curve)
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
        test = point_test(fam, remaining, significance=significance, per_curve=per_curve)
    found.sort(key=lambda s: (s.curve, s.index))
    return Blunders(found, fam, test, kept, rounds)
