"""Generated families for the estimator's tests: curves of one confocal
family with partial arcs, near-circles, curves of different sizes and
point counts, clumped points and Gaussian noise, and the least-squares
optimum of each case found from the family that drew it.

Not a test itself (no test_ prefix)."""
import math
from dataclasses import dataclass

import numpy as np

from ellipse_model import onellipse, signeddistance, toframe


@dataclass
class Caso:
    seed: int
    c: float
    cx: float
    cy: float
    rotazione: float     # radians, clockwise positive
    assi: list
    curve: list          # (n_k, 2) arrays
    rumore: float        # the largest noise, as a part of its curve's axis


def arco(rng, c, cx, cy, th, a, n, span, noise, clumped):
    """n points of the family's ellipse of semi-major axis a over `span`
    radians of its parametric angle, from a random start, with noise."""
    b = math.sqrt(a * a - c * c)
    start = rng.uniform(0, 2 * math.pi)
    if clumped:
        # Most points in two bunches, a few spread between them.
        t = np.concatenate([rng.normal(0.1, 0.03, n // 2), rng.normal(0.9, 0.03, n - n // 2 - 3),
                            rng.uniform(0, 1, 3)])
        t = np.clip(t, 0, 1)
    else:
        t = np.sort(rng.uniform(0, 1, n))
    pts = [onellipse(cx, cy, th, a, b, start + span * ti) for ti in t]
    return np.array(pts) + rng.normal(0, noise * a, (n, 2))


def caso(seed, points=(10, 30)):
    """The generated case of `seed`: 1 to 5 curves, arcs of 90 to 360
    degrees, one family in eight a near-circle, noise 0.1 % to 1 % of each
    curve's axis, `points` the range of point counts per curve."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(1, 6))
    smallest = rng.uniform(20, 200)
    axes = [smallest]
    for _ in range(n - 1):
        axes.append(axes[-1] * rng.uniform(1.05, 2.0))
    rng.shuffle(axes)
    if rng.uniform() < 0.125:
        c = smallest * rng.uniform(0.0, 0.05)
    else:
        c = smallest * rng.uniform(0.1, 0.9)
    cx, cy = rng.uniform(-500, 500, 2)
    th = rng.uniform(-math.pi, math.pi)
    noise = rng.uniform(0.001, 0.01)
    curves = []
    for a in axes:
        span = math.radians(rng.uniform(90, 360))
        count = int(rng.integers(points[0], points[1] + 1))
        curves.append(arco(rng, c, cx, cy, th, a, count, span, noise * rng.uniform(0.3, 1.0), rng.uniform() < 0.1))
    return Caso(seed, c, cx, cy, th, axes, curves, noise)


def ottimo(caso):
    """The least-squares family from the one that drew the case, found
    with scipy's own differences (not the companion's derivatives), and its
    RMS measured with the harness's own distance."""
    from scipy.optimize import least_squares

    from orbilla_dxf.model.family import Family, signed_distances

    def family(x):
        return Family(x[0], x[1], x[2], x[3], tuple(x[4:]))

    x0 = np.array([caso.c, caso.cx, caso.cy, caso.rotazione, *caso.assi])
    fit = least_squares(lambda x: np.concatenate(signed_distances(family(x), caso.curve)), x0, method="trf",
                        xtol=1e-12, ftol=1e-12, gtol=1e-12, x_scale="jac")
    return fit.x, sqm(fit.x, caso.curve)


def sqm(x, curve):
    """The RMS of the family x = (c, cx, cy, rotation, axes...) on the
    curves, by ellipse_model.signeddistance."""
    c, cx, cy, th = x[:4]
    total, count = 0.0, 0
    for a, pts in zip(x[4:], curve):
        A, B = abs(a), math.sqrt(abs(a * a - c * c))
        for X, Y in pts:
            total += signeddistance(A, B, *toframe(cx, cy, th, X, Y)) ** 2
            count += 1
    return math.sqrt(total / count)
