"""Each curve's own noise: a variance component per curve, estimated
robustly from its residuals with the redundancy the fit leaves it.

Curves digitised with different care (or noise that grows with a curve's
size) do not share one sigma. At a least-squares fit with Jacobian J of the
signed distances v, a point's residual has the variance sigma_k^2 (1 - h_i),
h_i the diagonal of J (J^T J)^-1 J^T and 1 - h_i its redundancy number, so
that v_i / sqrt(1 - h_i) is a sample of its curve's noise. A curve's
component sigma_k is the robust scale of those values over its points: the
redundancy-share estimate of variance component estimation, made robust so
that the blunders among the points do not inflate it. The curves' shares of
the redundancy add up to the fit's degrees of freedom.

For a fit weighted by 1/sigma_k^2 the redundancy numbers are those of the
weighted Jacobian J / sigma_i; with them the same values estimate the
components again, and a weighted refinement repeats fit and estimate until
the components settle (the Foerstner iteration).

A curve whose points leave it fewer than MIN_REDUNDANCY redundancies (a
curve of up to about ten points, which fixes its own axis) takes the pooled
noise, the robust scale of every point's value: a robust scale of a handful
of values is itself noise (of five normal values it is below half the truth
in one case in seven, of ten in one in twenty), and a noise too low makes
the curve's points look like blunders. Where its
points are plainly noisier than the pooled noise (their root mean square
over the curve's redundancy is larger), it takes that instead, since a
noise too low is the error that cries wolf.

The API:
- `residuals_at(family, curves, sigmas=...)`: the residuals and the points'
  redundancy numbers at a family, unweighted or weighted by the curves'
  sigmas;
- `components(residuals, redundancy)`: the VarianceComponents from them;
  `variance_components(family, curves, sigmas=...)` both at once;
- `curve_sigmas(residuals, redundancy)`: just the sigmas;
- `VarianceComponents.per_point(counts)`: each point's sigma in curve order,
  for the weights 1/sigma^2 of a weighted fit and for the sandwich
  covariance (J^T J)^-1 J^T diag(sigma_i^2) J (J^T J)^-1 of an unweighted
  one;
- `robust_scale`, `redundancy`, `UNTESTABLE`: the pieces, for the tests of
  points and curves."""
import math
from collections.abc import Sequence
from dataclasses import dataclass

import numpy as np
from numpy.typing import ArrayLike
from scipy.stats import norm

from .family import Family, jacobian, length_unit, signed_distances

# A curve needs this many redundancies for a noise of its own: the robust
# scale of ten values is within a quarter of the truth in two cases out of
# three.
MIN_REDUNDANCY = 10.0
# The robust scale varies as a plain RMS of about this part of its values
# (measured on normal samples of 10 to 50): its degrees of freedom.
EFFICIENCY = 0.65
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
    # In units of the first scale, which the kept values do not exceed
    # CUT times: squared, residuals of 1e155 would overflow.
    return first * math.sqrt(float(np.mean((kept / first) ** 2)) / shrink)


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


@dataclass(frozen=True)
class CurveResiduals:
    """Per curve, its points' signed distances (drawing units) and their
    redundancy numbers."""
    residuals: list[np.ndarray]
    redundancy: list[np.ndarray]


@dataclass(frozen=True)
class VarianceComponents:
    """Per curve: its noise (drawing units), whether it is the curve's own,
    its share of the redundancy, and the degrees of freedom of its noise
    (for a robust scale EFFICIENCY of the redundancy it was taken over); and
    the pooled noise."""
    sigmas: list[float]
    own: list[bool]
    redundancy: list[float]
    degrees_of_freedom: list[float]
    pooled: float

    def per_point(self, counts: Sequence[int]) -> np.ndarray:
        """Each point's sigma, curve after curve of `counts` points."""
        return np.repeat(np.asarray(self.sigmas, dtype=np.float64), counts)


def _split(values: np.ndarray, counts: Sequence[int]) -> list[np.ndarray]:
    return np.split(values, np.cumsum(counts)[:-1]) if len(counts) else []


def residuals_at(family: Family, points: Sequence[ArrayLike], *,
                 sigmas: Sequence[float] | None = None) -> CurveResiduals:
    """The residuals of the curves' `points` ((n_k, 2) arrays) at `family`
    and their redundancy numbers, those of the fit weighted by 1/sigma_k^2
    when the curves' `sigmas` are given."""
    curves = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points]
    counts = [len(p) for p in curves]
    # In units of `unit`: the Jacobian's products of lengths neither
    # overflow nor vanish in a drawing of any size.
    unit = length_unit(curves, family)
    inner = [p / unit for p in curves]
    fam = family.scaled(1 / unit)
    residuals = [d * unit for d in signed_distances(fam, inner)]
    jac = jacobian(fam, inner)
    if sigmas is not None:
        jac = jac / np.repeat(np.asarray(sigmas, dtype=np.float64) / unit, counts)[:, None]
    return CurveResiduals(residuals, _split(redundancy(jac), counts))


def components(residuals: Sequence[np.ndarray], redundancy: Sequence[np.ndarray]) -> VarianceComponents:
    """The variance components from each curve's residuals and its points'
    redundancy numbers (as `residuals_at` gives them)."""
    standardised, shares = [], []
    for v, red in zip(residuals, redundancy):
        v, red = np.asarray(v, dtype=np.float64), np.asarray(red, dtype=np.float64)
        testable = red >= UNTESTABLE
        standardised.append(v[testable] / np.sqrt(red[testable]))
        shares.append(float(np.sum(red)))
    pooled = robust_scale(np.concatenate(standardised)) if standardised else 0.0
    total = float(sum(shares))
    sigmas, own, dof = [], [], []
    for u, v, share in zip(standardised, residuals, shares):
        if share >= MIN_REDUNDANCY:
            sigmas.append(robust_scale(u))
            own.append(True)
            dof.append(EFFICIENCY * share)
            continue
        # Over the largest residual: squared, residuals of 1e155 would overflow.
        big = float(np.max(np.abs(v), initial=0.0))
        plain = big * math.sqrt(float(np.sum(np.square(v / big))) / share) if share > 0 and big > 0 else 0.0
        louder = plain > pooled
        sigmas.append(plain if louder else pooled)
        own.append(False)
        dof.append(share if louder else EFFICIENCY * total)
    return VarianceComponents(sigmas, own, shares, dof, pooled)


def variance_components(family: Family, points: Sequence[ArrayLike], *,
                        sigmas: Sequence[float] | None = None) -> VarianceComponents:
    """The variance components of the curves' `points` at `family`, from the
    redundancy of the fit weighted by the curves' `sigmas` when given."""
    at = residuals_at(family, points, sigmas=sigmas)
    return components(at.residuals, at.redundancy)


def curve_sigmas(residuals: Sequence[np.ndarray], redundancy: Sequence[np.ndarray]) -> list[float]:
    """Each curve's noise, as `components` finds it."""
    return components(residuals, redundancy).sigmas
