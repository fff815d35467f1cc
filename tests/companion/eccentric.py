"""Generated eccentric families for the optimum's tests: single curves of
c/a 0.9 to 0.995, on whole ellipses and short arcs, and families of 2 to 5
curves whose inner curve is thin (b/a 0.1 to 0.42), with Gaussian noise;
and the run of one through the companion's estimate and orbilla, as adatta
makes it.

Not a test itself (no test_ prefix)."""
import math
import os

import numpy as np

from ellipse_model import signeddistance, toframe
from families import Caso, arco, sqm


def single(seed):
    """One curve of c/a 0.9 to 0.995: a whole ellipse or an arc of 60 to
    180 degrees, 8 to 30 points, noise 0.05 % to 0.5 % of the axis."""
    rng = np.random.default_rng(seed)
    a = rng.uniform(20, 500)
    c = a * rng.uniform(0.9, 0.995)
    cx, cy = rng.uniform(-1000, 1000, 2)
    th = rng.uniform(-math.pi, math.pi)
    span = 2 * math.pi if rng.uniform() < 0.5 else math.radians(rng.uniform(60, 180))
    n = int(rng.integers(8, 31))
    noise = rng.uniform(0.0005, 0.005)
    return Caso(seed, c, cx, cy, th, [a], [arco(rng, c, cx, cy, th, a, n, span, noise, False)], noise)


def thin_inner(seed):
    """2 to 5 curves whose smallest has b/a 0.1 to 0.42, the others 1.05 to
    2 times the one inside them; arcs of 90 to 360 degrees, 10 to 25 points
    a curve, noise 0.05 % to 0.5 % of each axis."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 6))
    inner = rng.uniform(20, 200)
    c = inner * math.sqrt(1 - rng.uniform(0.1, 0.42) ** 2)
    axes = [inner]
    for _ in range(n - 1):
        axes.append(axes[-1] * rng.uniform(1.05, 2.0))
    rng.shuffle(axes)
    cx, cy = rng.uniform(-1000, 1000, 2)
    th = rng.uniform(-math.pi, math.pi)
    noise = rng.uniform(0.0005, 0.005)
    curves = [arco(rng, c, cx, cy, th, a, int(rng.integers(10, 26)), math.radians(rng.uniform(90, 360)),
                   noise, False) for a in axes]
    return Caso(seed, c, cx, cy, th, axes, curves, noise)


def fitted(case, orbilla, folder):
    """The case drawn into `folder`, its estimate made as stima makes it
    and orbilla run on it; returns the run of runs.run."""
    from orbilla_dxf.commands.stima import estimate_file
    from orbilla_dxf.readers.curve import Curve
    from orbilla_dxf.writers.orbilla_input import drawing_text
    from runs import run
    os.makedirs(folder, exist_ok=True)
    drawing = os.path.join(folder, "curve.dxf")
    with open(drawing, "w", newline="") as f:
        f.write(drawing_text([Curve("POLYLINE", "curva", [tuple(p) for p in pts]) for pts in case.curve]))
    estimate_file(drawing, os.path.join(folder, "stima.coe"), "curve.dxf")
    return run(orbilla, folder, ["stima.coe"])


def proper_optimum(c, cx, cy, rotation, axes, curves):
    """The least-squares family from (c, cx, cy, rotation, axes), every axis
    kept above c (a_k = c + d_k, d_k >= 0), with scipy's own differences on
    the harness's bisection distance: its parameters (c, cx, cy, rotation,
    axes) and its RMS."""
    from scipy.optimize import least_squares

    def residuals(x):
        c, cx, cy, th = x[:4]
        out = []
        for d, pts in zip(x[4:], curves):
            a = c + d
            b = math.sqrt(d * (a + c))
            out += [signeddistance(a, b, *toframe(cx, cy, th, X, Y)) for X, Y in pts]
        return np.array(out)
    x0 = [c, cx, cy, rotation, *(a - c for a in axes)]
    lower = [0.0, -np.inf, -np.inf, -np.inf] + [0.0] * len(axes)
    fit = least_squares(residuals, x0, bounds=(lower, np.inf), method="trf", x_scale="jac",
                        xtol=1e-14, ftol=1e-14, gtol=1e-14)
    x = np.array([*fit.x[:4], *(fit.x[0] + d for d in fit.x[4:])])
    return x, sqm(x, curves)
