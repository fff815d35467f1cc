"""The ellipse of one curve by the direct least-squares fit of a conic
constrained to be an ellipse (4AC - B^2 = 1), in its numerically stable
form: the conic's quadratic and linear parts solved apart, so that the
eigenproblem is 3 x 3 and never singular, on points moved to their mean and
scaled to unit spread.

The same points' unconstrained best conic tells a curve that looks like no
ellipse: when it is a hyperbola and fits the points far better than the
ellipse does."""
from dataclasses import dataclass

import numpy as np
from numpy.typing import ArrayLike

from .family import fold_half_turn

MIN_POINTS = 5            # points that fix a conic
# Points from which the free conic says more than the points' own shape:
# through 5 points it passes exactly, and with a few more it bends with noise.
FREE_CONIC_POINTS = 10
# How much worse (in the algebraic residual) the ellipse may fit than the
# free conic when that is a hyperbola: a noisy short arc of an ellipse gives
# a hyperbola now and then, but one that fits about as well.
HYPERBOLA_RATIO = 10.0


@dataclass(frozen=True)
class Ellipse:
    """One curve's own ellipse: centre, semi-axes (a >= b) and the rotation
    of its major axis in the program's sense (radians, clockwise, in
    (-pi/2, pi/2])."""
    cx: float
    cy: float
    a: float
    b: float
    rotation: float


def _matrices(pts: np.ndarray) -> tuple[np.ndarray, float, np.ndarray, np.ndarray]:
    centre = pts.mean(axis=0)
    # The spread's squares taken in units of the largest offset, which
    # overflow from 1e154 otherwise.
    largest = float(np.max(np.abs(pts - centre))) if len(pts) else 0.0
    unit = largest if largest > 0 else 1.0
    scale = unit * np.sqrt(np.mean(np.sum(((pts - centre) / unit) ** 2, axis=1)))
    x, y = ((pts - centre) / scale).T
    quad = np.column_stack([x * x, x * y, y * y])
    lin = np.column_stack([x, y, np.ones_like(x)])
    return centre, scale, quad, lin


def _constrained(quad: np.ndarray, lin: np.ndarray) -> np.ndarray | None:
    """The ellipse's conic (A, B, C, D, E, F) in the scaled points, or None."""
    s1, s2, s3 = quad.T @ quad, quad.T @ lin, lin.T @ lin
    try:
        # The linear part that is best for given quadratic part.
        t = -np.linalg.solve(s3, s2.T)
    except np.linalg.LinAlgError:
        return None   # the points lie on a line
    m = s1 + s2 @ t
    # The inverse of the constraint's matrix applied from the left.
    m = np.array([m[2] / 2, -m[1], m[0] / 2])
    values, vectors = np.linalg.eig(m)
    best = None
    for k in range(3):
        v = vectors[:, k]
        if abs(values[k].imag) > 0 or np.any(np.abs(v.imag) > 0):
            continue
        v = v.real
        if 4 * v[0] * v[2] - v[1] ** 2 > 0:
            best = v
    return None if best is None else np.concatenate([best, t @ best])


def _free_conic(quad: np.ndarray, lin: np.ndarray) -> tuple[np.ndarray, float]:
    """The unconstrained best conic, of unit length, and its residual."""
    d = np.column_stack([quad, lin])
    values, vectors = np.linalg.eigh(d.T @ d)
    return vectors[:, 0], values[0]


def _residual(quad: np.ndarray, lin: np.ndarray, conic: np.ndarray) -> float:
    d = np.column_stack([quad, lin])
    return float(np.sum((d @ conic) ** 2) / np.dot(conic, conic))


def _shape(conic: np.ndarray, centre: np.ndarray, scale: float) -> Ellipse | None:
    """Centre, semi-axes and rotation of an ellipse's conic, or None when
    the conic has no real points."""
    A, B, C, D, E, F = conic
    try:
        x0, y0 = np.linalg.solve([[2 * A, B], [B, 2 * C]], [-D, -E])
    except np.linalg.LinAlgError:
        return None
    f0 = A * x0 * x0 + B * x0 * y0 + C * y0 * y0 + D * x0 + E * y0 + F
    values, vectors = np.linalg.eigh([[A, B / 2], [B / 2, C]])
    squares = -f0 / values
    if not np.all(squares > 0) or not np.all(np.isfinite(squares)):
        return None
    # The conic's sign is free: the longer axis is the larger square.
    major = int(np.argmax(squares))
    a, b = np.sqrt(squares[major]) * scale, np.sqrt(squares[1 - major]) * scale
    ux, uy = vectors[:, major]
    # The counter-clockwise angle of the major axis, in the program's sense.
    rot = fold_half_turn(-np.arctan2(uy, ux))
    return Ellipse(float(centre[0] + scale * x0), float(centre[1] + scale * y0), float(a), float(b), rot)


def fit_ellipse(pts: ArrayLike) -> tuple[Ellipse | None, bool]:
    """The ellipse of the points (an (n, 2) array, n >= 5) and whether they
    look better like a hyperbola; the ellipse is None when there is none:
    points on a line, or a conic with no real points."""
    pts = np.asarray(pts, dtype=np.float64)
    if len(pts) < MIN_POINTS:
        return None, False
    centre, scale, quad, lin = _matrices(pts)
    if not scale > 0:
        return None, False
    conic = _constrained(quad, lin)
    if conic is None:
        return None, False
    free, freeres = _free_conic(quad, lin)
    hyperbola = (len(pts) >= FREE_CONIC_POINTS and free[1] ** 2 - 4 * free[0] * free[2] > 0
                 and _residual(quad, lin, conic) > HYPERBOLA_RATIO * max(freeres, 0.0))
    return _shape(conic, centre, scale), hyperbola
