"""Whether a run of orbilla ended at an optimum of the family, and how its
search ended, from the report alone.

A run's final values are a verified optimum when four things hold:

- the search settled: orbilla stops when the RMS has stopped falling, or
  after MAX_BLOCKS progress blocks, and puts a run that ended above its
  start back on the lowest point it evaluated, which need not be a
  minimum. The report shows which (`search_end`);
- every semi-major axis exceeds the focal distance (the proper branch);
- the gradient of the sum of squares is nil within GRADIENT_LIMIT: the
  gradient g = Jᵀr scaled by each parameter's standard error s and by
  σ² is the distance from the optimum in standard errors for parameters
  that do not correlate (at x standard errors off, g s / σ² = x);
- the curvature is positive: the Hessian of half the sum of squares,
  by central differences of the gradient, in units of the standard
  errors, has no eigenvalue at or below zero.

Where the fit gives no standard errors (JᵀJ singular or ill-conditioned)
each parameter is scaled by the error it would have alone, σ / |J_i|,
which is no larger, so that the test is no harder to pass."""
from __future__ import annotations

import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np

from .determination import ABOVE_START, PUT_BACK_WARNING, start_family
from .determination import REASON_WORDS as DETERMINATION_WORDS
from .family import Family, jacobian, length_unit, signed_distances
from .uncertainty import uncertainty

# In standard errors: orbilla's settled search ends a few parts in 1e9 of
# the RMS above the optimum, far within a hundredth of an error.
GRADIENT_LIMIT = 0.1
# orbilla's cap on progress blocks.
MAX_BLOCKS = 1000
# A progress block and the final RMS are each written with 9 decimals, and
# a settled search may end up to 1e-10 below the lowest check: a final RMS
# further below every block than both is one the search put back.
REPORT_ROUNDING = 1e-9
SETTLE_TOLERANCE = 1e-10
# Central differences of the gradient, in standard errors.
CURVATURE_STEP = 0.01
# orbilla's warnings for the ends other than settling.
CAP_WARNING = "la ricerca si e' fermata dopo "
GUARD_WARNING = "la ricerca si e' fermata sul parametro "
# Each reason in a few Italian words, for a summary's line.
REASON_WORDS = {
    "search_put_back": DETERMINATION_WORDS["search_put_back"],
    "search_capped": f"ricerca fermata dopo {MAX_BLOCKS} blocchi di avanzamento",
    "search_stopped": "ricerca fermata al limite dei numeri reali",
    "axis_not_above_focus": DETERMINATION_WORDS["axis_not_above_focus"],
    "gradient": f"gradiente oltre {GRADIENT_LIMIT:g} errori standard",
    "curvature": "curvatura non positiva",
}


@dataclass(frozen=True)
class Optimum:
    search_end: str                  # settled, capped, put_back or stopped
    proper_branch: bool
    gradient: np.ndarray             # in standard errors, parameter order
    scaled_by: str                   # standard_errors, or alone where the fit gives none
    curvature_positive: bool
    reasons: list[str]

    @property
    def verified(self) -> bool:
        return not self.reasons

    def document(self) -> dict[str, Any]:
        """The check as the JSON's `optimum` object gives it."""
        g = [float(v) for v in self.gradient]
        return {"verified": self.verified, "reasons": self.reasons, "search_end": self.search_end,
                "proper_branch": self.proper_branch,
                "gradient_in_standard_errors": {"c": g[0], "cx": g[1], "cy": g[2], "rotation": g[3], "a": g[4:]},
                "largest_gradient": max((abs(v) for v in g), default=0.0), "gradient_scaled_by": self.scaled_by,
                "curvature_positive": self.curvature_positive}


def start_point(start: dict[str, Any]) -> list[float]:
    """The values of orbilla's first evaluation, in the report's order and
    units (the rotation in degrees)."""
    first = start_family(start)
    return [first.c, first.cx, first.cy, math.degrees(first.rotation), *first.a]


def search_end(final_rms: float, final_values: Sequence[float], blocks: Sequence[float], start: dict[str, Any],
               start_rms: float, orbilla_warnings: Sequence[str] | None = None) -> str:
    """How the search ended: `final_rms` and `final_values` (c, cx, cy, the
    rotation in degrees, the axes) as the report gives them, `blocks` its
    progress blocks' RMS, `start` the starting values, `start_rms` the RMS
    at the first evaluation; the run's warnings settle it when known.

    Put back: on its first evaluation, whose values and RMS the report then
    repeats; or, a search that ended above its start by more than
    ABOVE_START having gone through every progress check above that end,
    on a point below every block by as much (unless the cap stopped it,
    which may end below every block too)."""
    known = orbilla_warnings or ()
    if any(w.startswith(PUT_BACK_WARNING) for w in known):
        return "put_back"
    if any(w.startswith(GUARD_WARNING) for w in known):
        return "stopped"
    if any(w.startswith(CAP_WARNING) for w in known):
        return "capped"
    first = start_point(start)
    # Each side of a comparison is rounded to 9 decimals: the start's values
    # in the coefficient file and the final ones in the report.
    on_first = all(abs(v - s) <= 2 * REPORT_ROUNDING + 1e-12 * abs(s) for v, s in zip(final_values, first)) \
        and abs(final_rms - start_rms) <= REPORT_ROUNDING + ABOVE_START * start_rms
    if on_first:
        return "put_back"
    if len(blocks) >= MAX_BLOCKS:
        # A search stopped by the cap may still have been falling, below
        # every block.
        return "capped"
    below = max(ABOVE_START * final_rms - REPORT_ROUNDING, REPORT_ROUNDING + SETTLE_TOLERANCE)
    return "put_back" if blocks and min(blocks) - final_rms > below else "settled"


def _gradient(family: Family, curves: Sequence[np.ndarray]) -> tuple[np.ndarray, np.ndarray, float]:
    """Jᵀr, J and rᵀr at `family`, lengths in the units the curves are in."""
    r = np.concatenate([np.ravel(s) for s in signed_distances(family, curves)])
    jac = jacobian(family, curves)
    return jac.T @ r, jac, float(r @ r)


def _shifted(family: Family, i: int, h: float) -> Family:
    x = [family.c, family.cx, family.cy, family.rotation, *family.a]
    x[i] += h
    return Family(x[0], x[1], x[2], x[3], tuple(x[4:]))


def _scales(family: Family, curves: Sequence[np.ndarray], jac: np.ndarray,
            sigma2: float) -> tuple[np.ndarray, str]:
    """Each parameter's standard error, in the curves' units, or the one
    it would have alone where the fit gives none."""
    inc = uncertainty(family, curves)
    if inc.standard_errors is not None:
        return np.asarray(inc.standard_errors, dtype=float), "standard_errors"
    norms = np.linalg.norm(jac, axis=0)
    return math.sqrt(sigma2) / np.where(norms > 0, norms, np.inf), "alone"


def check_optimum(family: Family, curves: Sequence[np.ndarray], end: str) -> Optimum:
    """The check of the final values `family` on the points `curves` (one
    (n, 2) array each), the search having ended as `end` says."""
    arrays = [np.asarray(p, dtype=float).reshape(-1, 2) for p in curves]
    # In units of `unit`, which scales the gradient and the errors alike.
    unit = length_unit(arrays, family)
    arrays = [p / unit for p in arrays]
    family = family.scaled(1 / unit)
    grad, jac, ss = _gradient(family, arrays)
    dof = max(1, jac.shape[0] - jac.shape[1])
    sigma2 = ss / dof
    scale, scaled_by = _scales(family, arrays, jac, sigma2)
    scale = np.where(np.isfinite(scale) & (scale > 0), scale, 0.0)
    gradient = grad * scale / sigma2 if sigma2 > 0 else np.zeros_like(grad)
    curvature = _curvature_positive(family, arrays, scale, sigma2)
    proper = all(abs(a) > abs(family.c) for a in family.a)
    reasons = {"put_back": ["search_put_back"], "capped": ["search_capped"],
               "stopped": ["search_stopped"]}.get(end, [])
    if not proper:
        reasons.append("axis_not_above_focus")
    if not np.all(np.abs(gradient) <= GRADIENT_LIMIT):
        reasons.append("gradient")
    if not curvature:
        reasons.append("curvature")
    return Optimum(end, proper, gradient, scaled_by, curvature, reasons)


def _curvature_positive(family: Family, curves: Sequence[np.ndarray], scale: np.ndarray, sigma2: float) -> bool:
    """Whether the Hessian of half the sum of squares, in units of `scale`,
    is positive definite."""
    if sigma2 <= 0 or not np.all(scale > 0):
        return False
    n = len(scale)
    hessian = np.empty((n, n))
    for j in range(n):
        h = CURVATURE_STEP * scale[j]
        up = _gradient(_shifted(family, j, h), curves)[0]
        down = _gradient(_shifted(family, j, -h), curves)[0]
        hessian[:, j] = (up - down) / (2 * h)
    hessian = hessian * np.outer(scale, scale) / sigma2
    hessian = 0.5 * (hessian + hessian.T)
    if not np.all(np.isfinite(hessian)):
        return False
    return bool(np.linalg.eigvalsh(hessian)[0] > 0)
