"""The fit weighted by each curve's noise, beside orbilla's unweighted one.

orbilla weighs every point alike, which is the best fit when the curves
share one noise. When they do not (result_errors.py tests it), a point of
a curve of noise sigma_k carries the weight 1/sigma_k^2, and the fit is
that of least squares on the distances divided by their curve's noise.
The components come from the fit they weight, so the two are repeated in
turn from orbilla's result: the weighted fit from the last components,
the components again at it with the redundancy of the weighted fit, until
no component changes by more than SETTLED of itself (the Foerstner
iteration; it settles in a few rounds), or the rounds go back and forth
between two sets of components (a robust scale jumps where a point crosses
its cut), whose geometric mean is then taken. Its covariance is
(J^T W J)^-1.

When the curves share one noise, the weights are equal and the weighted
fit is orbilla's own problem: its values are orbilla's (a refinement would
move them only within orbilla's own tolerance, a few units of its ninth
decimal), and its errors are those of one sigma.

Worked out in units of the drawing's size (family.length_unit), so that
the squares of the distances over the noise neither overflow nor vanish."""
from collections.abc import Sequence
from dataclasses import dataclass

import numpy as np
from numpy.typing import ArrayLike

from .family import Family, length_unit, signed_distances
from .family_fit import refine
from .result_errors import EQUAL_NOISE, one_noise_p_value
from .uncertainty import Uncertainty, uncertainty
from .variance_components import variance_components

# The components have settled when none changes by more than this part of
# itself in a round: far below their own sampling error (a tenth or so).
SETTLED = 1e-6
MAX_ROUNDS = 30
# A component below this part of the largest is taken at it: a curve of
# exact points would otherwise weigh infinitely.
SMALLEST_NOISE = 1e-6


@dataclass(frozen=True)
class WeightedFit:
    """The weighted family, each curve's noise it was weighted by (drawing
    units), whether the curves share one noise (equal weights), the test's
    p-value, the rounds and whether the components settled, and its
    uncertainty."""
    family: Family
    sigmas: list[float]
    equal: bool
    p_value: float
    rounds: int
    settled: bool
    uncertainty: Uncertainty


def _same(one: np.ndarray, other: np.ndarray) -> bool:
    return bool(np.all(np.abs(one - other) <= SETTLED * other))


def _floored(sigmas: Sequence[float]) -> np.ndarray:
    s = np.asarray(sigmas, dtype=np.float64)
    return np.maximum(s, SMALLEST_NOISE * float(np.max(s)))


def weighted_fit(start: Family, points: Sequence[ArrayLike]) -> WeightedFit | None:
    """The weighted fit from orbilla's result `start` on the curves' points
    ((n_k, 2) arrays), or None where a fit does not converge or the points
    have no noise at all."""
    curves = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points]
    counts = [len(p) for p in curves]
    unit = length_unit(curves, start)
    inner = [p / unit for p in curves]
    fam = start.scaled(1 / unit)
    vc = variance_components(fam, inner)
    p = one_noise_p_value(vc)
    if not max(vc.sigmas, default=0.0) > 0:
        return None
    if p >= EQUAL_NOISE:
        found = start
        unc = uncertainty(found, curves)
        # The one sigma its errors take: from the residuals' squares, in
        # units where they neither overflow nor vanish.
        d = np.concatenate(signed_distances(fam, inner))
        sigma = unit * float(np.sqrt(d @ d / unc.degrees_of_freedom)) if unc.degrees_of_freedom > 0 else 0.0
        return WeightedFit(found, [sigma] * len(curves), True, p, 1, True, unc)
    sigmas = _floored(vc.sigmas)
    before: np.ndarray | None = None
    settled, rounds = False, 0
    while not settled and rounds < MAX_ROUNDS:
        rounds += 1
        fit = refine(fam, inner, noise=np.repeat(sigmas, counts), robust=False)
        if fit is None:
            return None
        fam = fit
        again = _floored(variance_components(fam, inner, sigmas=[float(v) for v in sigmas]).sigmas)
        settled = _same(again, sigmas)
        if not settled and before is not None and _same(again, before):
            # A robust scale jumps where a point crosses its cut, and the
            # rounds can go back and forth between two sets of components a
            # few percent apart, both within their sampling error: the fit
            # is taken at their geometric mean.
            again = np.sqrt(again * sigmas)
            fit = refine(fam, inner, noise=np.repeat(again, counts), robust=False)
            if fit is None:
                return None
            fam, settled = fit, True
        before, sigmas = sigmas, again
    found = fam.scaled(unit)
    noise = [float(s) * unit for s in sigmas]
    return WeightedFit(found, noise, False, p, rounds, settled,
                       uncertainty(found, curves, sigmas=noise, weighted=True))


def curve_rms(family: Family, points: Sequence[ArrayLike]) -> list[float]:
    """Each curve's RMS distance from its ellipse of `family`, its squares
    taken in units where they neither overflow nor vanish."""
    curves = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points]
    unit = length_unit(curves, family)
    distances = signed_distances(family.scaled(1 / unit), [p / unit for p in curves])
    return [unit * float(np.sqrt(np.mean(d * d))) if len(d) else 0.0 for d in distances]
