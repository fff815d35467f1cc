"""The least-squares fit of a family to its curves' orthogonal distances,
from a family next to the optimum, smooth through the circles."""
import math

import numpy as np
from scipy.optimize import least_squares

from .family import Family, jacobian, signed_distances


def _model(x: np.ndarray) -> tuple[Family, Family, np.ndarray | None]:
    """The family of the refinement's parameters x = (u, cx, cy, rotation,
    a_1 ... a_n) and the derivatives of the family's parameters that its
    own derivatives are taken to.

    u is the square of the focal distance with a sign: below 0 the focal
    axis lies across, a turn of 90 degrees, with focal distance sqrt(-u)
    and semi-major axes sqrt(a_k^2 - u). Through u the near-circles are
    smooth: in the focal distance itself every circle is a stationary point
    (the distances depend on its square), where a fit stops with the
    rotation anywhere."""
    u, cx, cy, rot = (float(v) for v in x[:4])
    a = np.asarray(x[4:], dtype=np.float64)
    c = math.sqrt(abs(u))
    # At a circle the derivative with respect to u is the limit of the one
    # with respect to c over 2c: taken at a focal distance too small to
    # change any distance.
    ceff = max(c, 1e-100 * max(float(np.max(np.abs(a))), 1.0))
    if u >= 0:
        return Family(c, cx, cy, rot, tuple(a)), Family(ceff, cx, cy, rot, tuple(a)), None
    along = np.sqrt(a * a - u)
    turned = rot + math.pi / 2
    return (Family(c, cx, cy, turned, tuple(along)), Family(ceff, cx, cy, turned, tuple(along)), a / along)


def refine(fam: Family, curves: list[np.ndarray], *, noise: np.ndarray | None = None,
           robust: bool = True) -> Family | None:
    """The least-squares family from `fam`, or None when the fit does not
    converge or the points do not fix the parameters.

    With `noise` (per point), the loss is soft L1 of the residuals in units
    of it: quadratic within the noise, linear beyond, so that a blunder
    pulls the family with a bounded force rather than one growing with its
    distance; or, not `robust`, their squares: least squares weighted by
    1 / noise^2."""
    n = len(fam.a)
    if sum(len(p) for p in curves) < 4 + n:
        return None

    weight = np.ones(sum(len(p) for p in curves)) if noise is None else 1.0 / noise

    def residuals(x: np.ndarray) -> np.ndarray:
        return np.concatenate(signed_distances(_model(x)[1], curves)) * weight

    def derivatives(x: np.ndarray) -> np.ndarray:
        _, at, ratio = _model(x)
        jac = jacobian(at, curves)
        jac[:, 0] /= 2 * at.c
        if ratio is not None:
            # u < 0: c = sqrt(-u) and a'_k = sqrt(a_k^2 - u) both move with u.
            jac[:, 0] = -jac[:, 0] - jac[:, 4:] @ (0.5 / np.asarray(at.a))
            jac[:, 4:] *= ratio
        return jac * weight[:, None]

    x0 = np.array([fam.c * abs(fam.c), fam.cx, fam.cy, fam.rotation, *fam.a])
    with np.errstate(all="ignore"):
        if noise is None or not robust:
            fit = least_squares(residuals, x0, jac=derivatives, method="lm", x_scale="jac",
                                xtol=1e-12, ftol=1e-12, gtol=1e-12, max_nfev=200 * (4 + n))
        else:
            # Levenberg-Marquardt takes no loss: the trust region does.
            fit = least_squares(residuals, x0, jac=derivatives, method="trf", loss="soft_l1", f_scale=1.0,
                                x_scale="jac", xtol=1e-12, ftol=1e-12, gtol=1e-12, max_nfev=200 * (4 + n))
    if fit.status <= 0 or not np.all(np.isfinite(fit.x)):
        return None
    return _model(fit.x)[0]
