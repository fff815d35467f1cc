"""How well a fit determines its parameters: standard errors and their
correlation from the Jacobian of the points' signed orthogonal distances.

At the final parameters p, with J the Jacobian of the distances r with
respect to (c, centre X, centre Y, rotation, a_1 .. a_n),
sigma^2 = sum(r^2) / (points - parameters) and the covariance is
sigma^2 (J^T J)^-1: the linear estimate, in double precision.

The condition number is that of J^T J with the rotation measured as an arc
on the largest semi-major axis (its column divided by that axis), so that
every column is a pure number and the figure does not depend on the
drawing's units. Above CONDIZIONE the inverse keeps fewer than four of the
sixteen digits of a double, and a parameter that barely moves any distance
(the focal distance and the rotation of a near-circle) has an error that
means nothing: the fit is then said not to be well determined and no
errors are given. So too with no more points than parameters, and when a
column is zero (a curve without points)."""
from collections.abc import Sequence
from dataclasses import dataclass

import numpy as np
from numpy.typing import ArrayLike

from .famiglia import Famiglia, jacobiano, scarti, unita

CONDIZIONE = 1e12


@dataclass(frozen=True)
class Incertezza:
    gradi_liberta: int
    condizione: float                # inf for a singular J^T J
    determinata: bool
    errori: np.ndarray | None        # standard errors in parameter order (rotation in radians)
    correlazione: np.ndarray | None  # matrix in parameter order


def incertezza(famiglia: Famiglia, curve: Sequence[ArrayLike]) -> Incertezza:
    """`curve`: the points of each curve as (n, 2) arrays."""
    curve = [np.asarray(p, dtype=float).reshape(-1, 2) for p in curve]
    # Worked out in units of `unit`; the lengths' errors scaled back at the end.
    unit = unita(curve)
    curve = [p / unit for p in curve]
    famiglia = famiglia.scalata(1 / unit)
    r = np.concatenate([np.ravel(np.asarray(s, dtype=float)) for s in scarti(famiglia, curve)])
    jac = np.asarray(jacobiano(famiglia, curve), dtype=float)
    points, params = jac.shape
    dof = points - params
    arc = max(abs(a) for a in famiglia.a) or 1.0
    scale = np.ones(params)
    scale[3] = arc
    scaled = jac / scale
    if points == 0 or np.any(np.linalg.norm(scaled, axis=0) == 0.0):
        return Incertezza(dof, np.inf, False, None, None)
    # The singular values of J give those of J^T J squared, without
    # forming J^T J and squaring its condition in the rounding.
    _, s, vt = np.linalg.svd(scaled, full_matrices=False)
    condition = np.inf if s[-1] == 0.0 else float((s[0] / s[-1]) ** 2)
    if dof <= 0 or not condition <= CONDIZIONE:
        return Incertezza(dof, condition, False, None, None)
    sigma2 = float(r @ r) / dof
    cov = sigma2 * (vt.T / s**2) @ vt
    cov = cov / np.outer(scale, scale)
    errors = np.sqrt(np.diag(cov))
    corr = cov / np.outer(errors, errors)
    # Exactly symmetric with a unit diagonal, as a correlation is, whatever
    # the last bits of the product.
    corr = 0.5 * (corr + corr.T)
    np.fill_diagonal(corr, 1.0)
    lengths = np.full(params, unit)
    lengths[3] = 1.0
    return Incertezza(dof, condition, True, errors * lengths, corr)
