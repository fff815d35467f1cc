"""How well a fit determines its parameters: standard errors and their
correlation from the Jacobian of the points' signed orthogonal distances.

At the final parameters p, with J the Jacobian of the distances r with
respect to (c, centre X, centre Y, rotation, a_1 .. a_n),
sigma^2 = sum(r^2) / (points - parameters) and the covariance is
sigma^2 (J^T J)^-1: the linear estimate, in double precision.

Curves digitised with different care have noises of their own, sigma_k
(their variance components): the covariance of the unweighted fit is then
the sandwich (J^T J)^-1 J^T diag(sigma_i^2) J (J^T J)^-1, sigma_i the noise
of point i's curve, which is sigma^2 (J^T J)^-1 again when every sigma_k is
sigma. A pooled sigma claims the noisiest curve's axis, and the centre and
rotation a noisy small curve fixes, too precise. For a fit weighted by
1/sigma_k^2 it is (J^T W J)^-1, W = diag(1 / sigma_i^2).

The condition number is that of J^T J with the rotation measured as an arc
on the largest semi-major axis (its column divided by that axis), so that
every column is a pure number and the figure does not depend on the
drawing's units. Above MAX_CONDITION the inverse keeps fewer than four of the
sixteen digits of a double, and a parameter that barely moves any distance
(the focal distance and the rotation of a near-circle) has an error that
means nothing: the fit is then said not to be well determined and no
errors are given. So too with no more points than parameters, and when a
column is zero (a curve without points)."""
import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np
from numpy.typing import ArrayLike

from .family import Family, jacobian, signed_distances, length_unit

MAX_CONDITION = 1e12


@dataclass(frozen=True)
class Uncertainty:
    degrees_of_freedom: int
    condition: float                # inf for a singular J^T J
    well_determined: bool
    standard_errors: np.ndarray | None        # standard errors in parameter order (rotation in radians)
    correlation: np.ndarray | None  # matrix in parameter order


def uncertainty(family: Family, curves: Sequence[ArrayLike], *, sigmas: Sequence[float] | None = None,
                weighted: bool = False) -> Uncertainty:
    """`curves`: the points of each curve as (n, 2) arrays; `sigmas`: each
    curve's noise (drawing units), for the sandwich form, or for the fit
    weighted by 1/sigma_k^2 when `weighted`; without, one sigma from the
    residuals."""
    arrays = [np.asarray(p, dtype=float).reshape(-1, 2) for p in curves]
    # Worked out in units of `unit`; the lengths' errors scaled back at the end.
    unit = length_unit(arrays, family)
    in_units = [p / unit for p in arrays]
    family = family.scaled(1 / unit)
    r = np.concatenate([np.ravel(np.asarray(s, dtype=float)) for s in signed_distances(family, in_units)])
    jac = np.asarray(jacobian(family, in_units), dtype=float)
    points, params = jac.shape
    dof = points - params
    arc = max(abs(a) for a in family.a) or 1.0
    scale = np.ones(params)
    scale[3] = arc
    scaled = jac / scale
    noise = None if sigmas is None else np.repeat(np.asarray(sigmas, dtype=float) / unit, [len(p) for p in arrays])
    if weighted:
        if noise is None or not np.all(noise > 0):
            raise ValueError("a weighted fit's errors need every curve's noise, above 0")
        scaled = scaled / noise[:, None]
    if points == 0 or np.any(np.linalg.norm(scaled, axis=0) == 0.0):
        return Uncertainty(dof, np.inf, False, None, None)
    # The singular values of J give those of J^T J squared, without
    # forming J^T J and squaring its condition in the rounding.
    u, s, vt = np.linalg.svd(scaled, full_matrices=False)
    condition = np.inf if s[-1] == 0.0 else float((s[0] / s[-1]) ** 2)
    if dof <= 0 or not condition <= MAX_CONDITION:
        return Uncertainty(dof, condition, False, None, None)
    if noise is None:
        cov = float(r @ r) / dof * (vt.T / s**2) @ vt
    elif weighted:
        cov = (vt.T / s**2) @ vt
    else:
        # (J^T J)^-1 J^T = V S^-1 U^T: the sandwich is V S^-1 (U^T D^2 U) S^-1 V^T.
        spread = u * noise[:, None]
        middle = (spread.T @ spread) / np.outer(s, s)
        cov = vt.T @ middle @ vt
    cov = cov / np.outer(scale, scale)
    errors = np.sqrt(np.diag(cov))
    corr = cov / np.outer(errors, errors)
    # Exactly symmetric with a unit diagonal, as a correlation is, whatever
    # the last bits of the product.
    corr = 0.5 * (corr + corr.T)
    np.fill_diagonal(corr, 1.0)
    lengths = np.full(params, unit)
    lengths[3] = 1.0
    return Uncertainty(dof, condition, True, errors * lengths, corr)


def named_errors(inc: Uncertainty) -> dict[str, Any] | None:
    """The standard errors by parameter as the JSON export names them, the
    rotation's in degrees; None where the fit does not determine them."""
    if not inc.well_determined or inc.standard_errors is None:
        return None
    e = [float(v) for v in inc.standard_errors]
    return {"c": e[0], "cx": e[1], "cy": e[2], "rotation_deg_cw": math.degrees(e[3]), "a": e[4:]}
