"""The least-squares optimum of the family near a run's final values, on
the proper branch: every semi-major axis above the focal distance.

The distances are the exact orthogonal ones of model.family, minimised by
scipy's trust-region least squares with the analytic Jacobian. The axes
are written a_k = c + d_k with c >= 0 and d_k >= 0, so that bounds on the
variables keep the search on the proper branch.

A single curve whose axis is not above c lies on the mirror branch: the
ellipse of axis a along the focal axis and b = sqrt(c² - a²) across it
(the program's form). Its proper form has the same centre and:
- for c² < 2a² (b < a) the same rotation and axis and c' = sqrt(2a² - c²);
- for c² > 2a² (b > a) the long axis across: the rotation plus 90 degrees,
  a' = b and c' = sqrt(b² - a²) = sqrt(c² - 2a²).
Of several curves some may lie below c; the search then starts from c
just below the smallest axis, and from the run's starting values when
those are on the proper branch, and the lower end is kept."""
from __future__ import annotations

import math
from collections.abc import Sequence
from dataclasses import dataclass, replace

import numpy as np

from .determination import rms
from .family import Family, fold_half_turn, jacobian, length_unit, signed_distances

# Of the smallest axis, where a start on the wrong branch puts c.
BELOW_AXIS = 0.99
# A strict d_k > 0 for the start: trust-region steps begin inside the bounds.
INSIDE = 1e-9
MAX_EVALUATIONS = 200
TOLERANCE = 1e-15


@dataclass(frozen=True)
class Polished:
    family: Family
    rms: float
    on_bound: bool     # an axis equal to c, or c at 0: no interior optimum there


def proper_form(family: Family) -> Family:
    """The family with its curve on the proper branch: itself when every
    axis is above c, the same ellipse in proper form for a single curve,
    c just below the smallest axis for several."""
    c = abs(family.c)
    a = [abs(v) for v in family.a]
    if all(v > c for v in a):
        return replace(family, c=c, a=tuple(a))
    if len(a) == 1:
        twice = 2 * a[0] * a[0]
        if c * c <= twice:
            return replace(family, c=math.sqrt(twice - c * c), a=(a[0],))
        b = math.sqrt(c * c - a[0] * a[0])
        return replace(family, c=math.sqrt(c * c - twice), rotation=family.rotation + math.pi / 2, a=(b,))
    return replace(family, c=BELOW_AXIS * min(a), a=tuple(a))


def _polish_from(start: Family, curves: Sequence[np.ndarray]) -> Family:
    """The proper-branch optimum from `start`, in the curves' units."""
    from scipy.optimize import least_squares
    start = proper_form(start)
    n = len(start.a)
    d0 = [max(a - start.c, INSIDE * a) for a in start.a]
    x0 = np.array([start.c, start.cx, start.cy, start.rotation, *d0])
    lower = np.array([0.0, -np.inf, -np.inf, -np.inf] + [0.0] * n)
    x0 = np.maximum(x0, lower + INSIDE * np.where(np.isfinite(lower), 1.0, 0.0))

    def family(x: np.ndarray) -> Family:
        return Family(float(x[0]), float(x[1]), float(x[2]), float(x[3]), tuple(float(x[0] + d) for d in x[4:]))

    def residuals(x: np.ndarray) -> np.ndarray:
        return np.concatenate([np.ravel(r) for r in signed_distances(family(x), curves)])

    counts = [len(p) for p in curves]
    which = np.repeat(np.arange(n), counts)

    def jac(x: np.ndarray) -> np.ndarray:
        j = jacobian(family(x), curves)
        out = j.copy()
        # a_k = c + d_k: c moves every point's own axis with it.
        out[:, 0] = j[:, 0] + j[np.arange(len(which)), 4 + which]
        return out

    fit = least_squares(residuals, x0, jac=jac, bounds=(lower, np.full(4 + n, np.inf)), method="trf",
                        x_scale="jac", ftol=TOLERANCE, xtol=TOLERANCE, gtol=TOLERANCE, max_nfev=MAX_EVALUATIONS)
    return family(fit.x)


def polish(family: Family, curves: Sequence[np.ndarray], start: Family | None = None) -> Polished:
    """The proper-branch optimum near `family` on the points `curves` (one
    (n, 2) array each); `start`, the run's starting values, is tried too
    when `family` is on the wrong branch and it is not."""
    arrays = [np.asarray(p, dtype=float).reshape(-1, 2) for p in curves]
    unit = length_unit(arrays, family)
    arrays = [p / unit for p in arrays]
    starts = [family.scaled(1 / unit)]
    wrong = not all(abs(a) > abs(family.c) for a in family.a)
    if wrong and start is not None and all(abs(a) > abs(start.c) for a in start.a):
        starts.append(start.scaled(1 / unit))
    ends = [_polish_from(s, arrays) for s in starts]
    best = min(ends, key=lambda f: rms(f, arrays))
    best = replace(best, rotation=fold_half_turn(best.rotation))
    on_bound = best.c <= 0 or any(a <= best.c for a in best.a)
    return Polished(best.scaled(unit), rms(best, arrays) * unit, on_bound)
