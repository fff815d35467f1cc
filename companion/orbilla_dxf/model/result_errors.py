"""The standard errors of orbilla's result, and whether its curves share
one noise.

Each curve's noise is its variance component (variance_components.py). A
curve's component is a sample estimate: on curves of one noise they differ
by chance (a curve of 50 points by about a tenth). So they are first tested
for one noise, by Bartlett's test on the curves with a noise of their own,
each with its degrees of freedom times ROBUST_EFFICIENCY (a robust scale
varies more than the plain root mean square of as many values): when they
agree at the significance
EQUAL_NOISE, the errors are those of one sigma from the residuals, as for
curves of one noise they must be; when they do not, the sandwich form with
each curve's (uncertainty.py), whose pooled sigma would claim the noisiest
curve's axis, and the parameters a noisy small curve fixes, too precise."""
import math
from collections.abc import Sequence
from dataclasses import dataclass

import numpy as np
from numpy.typing import ArrayLike
from scipy.stats import chi2

from .family import Family
from .uncertainty import Uncertainty, uncertainty
from .variance_components import VarianceComponents, variance_components
from ..core.read_once import worked_once

# The significance at which the curves' noises are said to differ: a
# thousandth, so that curves of one noise keep the errors of one sigma in
# all but one drawing in a thousand.
EQUAL_NOISE = 1e-3
# The variance of the logarithm of the robust scale's square, against the
# plain mean square's, on normal values: 0.59 for 20 values, 0.61 for 60,
# 0.65 for 1000 (4000 samples each). Taken low, the test is a little slow
# to call noises different rather than quick.
ROBUST_EFFICIENCY = 0.6


@dataclass(frozen=True)
class ResultErrors:
    """The uncertainty of the result, the curves' variance components and
    the test's p-value (1 with fewer than two curves of a noise of their
    own); `equal` when they share one noise."""
    uncertainty: Uncertainty
    components: VarianceComponents
    p_value: float

    @property
    def equal(self) -> bool:
        return self.p_value >= EQUAL_NOISE


def one_noise_p_value(vc: VarianceComponents) -> float:
    """Bartlett's test that the curves of a noise of their own share one:
    the chance of components at least this far apart if they do."""
    pairs = [(s, d) for s, d, own in zip(vc.sigmas, vc.degrees_of_freedom, vc.own) if own and s > 0 and d > 0]
    if len(pairs) < 2:
        return 1.0
    sigmas, dof = np.array([s for s, _ in pairs]), ROBUST_EFFICIENCY * np.array([d for _, d in pairs])
    # In units of the largest, whose logarithm neither overflows nor vanishes.
    variances = (sigmas / np.max(sigmas)) ** 2
    total = float(np.sum(dof))
    pooled = float(np.dot(dof, variances)) / total
    statistic = total * math.log(pooled) - float(np.dot(dof, np.log(variances)))
    correction = 1 + (float(np.sum(1 / dof)) - 1 / total) / (3 * (len(pairs) - 1))
    return float(chi2.sf(max(statistic, 0.0) / correction, len(pairs) - 1))


@worked_once
def result_errors(family: Family, curves: Sequence[ArrayLike]) -> ResultErrors:
    """The errors of the unweighted least-squares `family` (orbilla's
    result) on the curves' points ((n_k, 2) arrays)."""
    vc = variance_components(family, curves)
    p = one_noise_p_value(vc)
    unc = uncertainty(family, curves) if p >= EQUAL_NOISE else uncertainty(family, curves, sigmas=vc.sigmas)
    return ResultErrors(unc, vc, p)
