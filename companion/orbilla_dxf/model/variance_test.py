"""The global test of the variance factor: do the residuals agree with the
precision the user expects of the points?

Given the expected precision S_k of each curve's points (drawing units),
the fit's weighted sum of squares T = sum (v_i / S_i)^2 over its f = points
- parameters redundancies is, if the points are that precise and the
family is right, a chi-square of f degrees of freedom. The estimated
variance factor is T / f and sigma_hat / S = sqrt(T / f). The test is
two-sided at SIGNIFICANCE: T below the lower SIGNIFICANCE/2 quantile says
the points are more precise than S (S is too cautious), above the upper
one that they are less precise, or that blunders or curves that are no
ellipses of the family are in the fit.

The residuals are those of the fit that S describes: the result itself
(least squares with equal weights) when every S_k is the same, else the
fit weighted by 1/S_k^2, refined from the result; v / S is worked out in
units of the drawing's size, so that neither overflows."""
import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np
from numpy.typing import ArrayLike

from .family import Family, length_unit, signed_distances
from .family_fit import refine

# The test's significance, split equally between its two tails.
SIGNIFICANCE = 0.05
VERDICT_WORDS = {
    "accepted": "accettato: gli scarti concordano con la precisione attesa",
    "too_large": "respinto: gli scarti sono maggiori della precisione attesa (punti meno precisi, sviste o curve "
                 "che non sono ellissi della famiglia)",
    "too_small": "respinto: gli scarti sono minori della precisione attesa (la precisione indicata e' troppo "
                 "prudente)",
    "too_few_points": "non verificabile: non ci sono piu' punti che parametri",
    "no_weighted_fit": "non verificabile: l'adattamento pesato con le precisioni attese non converge",
}


@dataclass(frozen=True)
class VarianceTest:
    """The test's outcome; `ratio` (sigma_hat / S) is None where the
    test could not be made or it is beyond a double."""
    sigmas: list[float]        # the expected precision of each curve's points
    weighted: bool             # the residuals are of the fit weighted by 1/S^2
    redundancy: int
    ratio: float | None
    verdict: str               # a key of VERDICT_WORDS

    @property
    def statistic(self) -> float | None:
        if self.ratio is None:
            return None
        t = self.redundancy * self.ratio * self.ratio
        return t if math.isfinite(t) else None

    def bounds(self) -> tuple[float, float]:
        """The statistic's acceptance interval."""
        from scipy.stats import chi2
        return (float(chi2.ppf(SIGNIFICANCE / 2, self.redundancy)),
                float(chi2.isf(SIGNIFICANCE / 2, self.redundancy)))

    def document(self) -> dict[str, Any]:
        """The test as the JSON export gives it."""
        out: dict[str, Any] = {"sigma": self.sigmas, "weighted": self.weighted, "redundancy": self.redundancy,
                               "significance": SIGNIFICANCE, "statistic": self.statistic, "lower": None,
                               "upper": None, "p_value": None, "ratio": self.ratio, "ratio_lower": None,
                               "ratio_upper": None, "sigma_hat": None, "verdict": self.verdict,
                               "verdict_text": VERDICT_WORDS[self.verdict]}
        if self.redundancy <= 0:
            return out
        from scipy.stats import chi2
        lower, upper = self.bounds()
        out.update(lower=lower, upper=upper, ratio_lower=math.sqrt(lower / self.redundancy),
                   ratio_upper=math.sqrt(upper / self.redundancy))
        t = self.statistic
        if t is not None:
            out["p_value"] = min(1.0, 2 * min(float(chi2.cdf(t, self.redundancy)), float(chi2.sf(t, self.redundancy))))
        if self.ratio is not None:
            hats = [s * self.ratio for s in self.sigmas]
            out["sigma_hat"] = hats if all(math.isfinite(h) for h in hats) else None
        return out


def _verdict(ratio: float, redundancy: int) -> str:
    from scipy.stats import chi2
    t = redundancy * ratio * ratio
    if t < chi2.ppf(SIGNIFICANCE / 2, redundancy):
        return "too_small"
    if t > chi2.isf(SIGNIFICANCE / 2, redundancy):
        return "too_large"
    return "accepted"


def variance_test(family: Family, curves: Sequence[ArrayLike], sigmas: Sequence[float]) -> VarianceTest:
    """The test of the least-squares `family` on the curves' points ((n_k,
    2) arrays), each curve's points expected to have the precision
    `sigmas[k]` (> 0)."""
    arrays = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in curves]
    counts = [len(p) for p in arrays]
    expected = [float(s) for s in sigmas]
    weighted = len(set(expected)) > 1
    redundancy = sum(counts) - 4 - len(family.a)
    if redundancy <= 0:
        return VarianceTest(expected, weighted, redundancy, None, "too_few_points")
    unit = length_unit(arrays, family)
    inner = [p / unit for p in arrays]
    fam = family.scaled(1 / unit)
    with np.errstate(all="ignore"):
        noise = np.repeat(np.asarray(expected) / unit, counts)
        if weighted:
            fit = refine(fam, inner, noise=noise, robust=False)
            if fit is None:
                return VarianceTest(expected, weighted, redundancy, None, "no_weighted_fit")
            fam = fit
        x = np.concatenate(signed_distances(fam, inner)) / noise
        # In units of the largest, whose square neither overflows nor vanishes.
        big = float(np.max(np.abs(x)))
    if not math.isfinite(big):
        return VarianceTest(expected, weighted, redundancy, None, "too_large")
    ratio = big * math.sqrt(float(np.sum((x / big) ** 2)) / redundancy) if big > 0 else 0.0
    return VarianceTest(expected, weighted, redundancy, ratio, _verdict(ratio, redundancy))


def test_line(doc: dict[str, Any]) -> str:
    """The test, from its JSON document, in one Italian line."""
    head = f"Test globale della varianza ({100 * doc['significance']:g} %, bilaterale)"
    if doc["ratio"] is None or doc["ratio_lower"] is None:
        return f"{head}: {doc['verdict_text']}"
    return (f"{head}: sigma stimato / atteso {doc['ratio']:.3g} (accettabile da {doc['ratio_lower']:.3g} a "
            f"{doc['ratio_upper']:.3g}), {doc['verdict_text']}")
