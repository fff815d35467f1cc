"""Generated families whose curves' noises stand in given ratios, and
frames on the curves' layer, for the tests of the estimate's left-out
curves, the sandwich standard errors and the weighted estimate: curves of
one confocal family drawn through contaminated.arc, each with a noise of
its own.

Not a test itself (no test_ prefix)."""
import math
from dataclasses import replace

import numpy as np

import contaminated


def family(seed, *, curves=(15, 30), points=(20, 60), ratios=None, span=(math.pi / 2, 2 * math.pi)):
    """A family of a number of curves drawn from `curves` (inclusive), with
    point counts from `points`, arcs from `span`, and each curve's noise:
    that of curve k is ratios[k % len(ratios)] times 0.1 % of the largest
    axis, or by default a random ratio from 1 to 10. Its `noise` field is
    the smallest."""
    rng = np.random.default_rng(seed)
    count = int(rng.integers(curves[0], curves[1] + 1))
    smallest = rng.uniform(50, 200)
    axes = list(smallest * np.cumprod(np.r_[1.0, rng.uniform(1.03, 1.12, count - 1)]))
    c = smallest * rng.uniform(0.2, 0.8)
    cx, cy = (float(v) for v in rng.uniform(-500, 500, 2))
    unit = 0.001 * axes[-1]
    ratio = rng.uniform(1.0, 10.0, count) if ratios is None else [ratios[k % len(ratios)] for k in range(count)]
    sigmas = [unit * float(r) for r in ratio]
    fam = contaminated.Family(c, cx, cy, float(rng.uniform(-math.pi / 2, math.pi / 2)), axes, min(sigmas), [])
    fam.curves = [contaminated.arc(rng, replace(fam, noise=s), a, int(rng.integers(points[0], points[1] + 1)),
                                   rng.uniform(*span)) for a, s in zip(axes, sigmas)]
    return fam, sigmas


def frame(fam, seed, *, corners=4, per_side=1, closed=True):
    """A frame round the family's points as a polyline on the curves'
    layer: contaminated.frame's rectangle, or a regular polygon of
    `corners` corners at a random turn, with `per_side` points along each
    side from its first corner, its first point repeated at the end when
    `closed`."""
    if corners == 4:
        out = contaminated.frame(fam, per_side=per_side)
    else:
        pts = np.concatenate(fam.curves)
        lo, hi = pts.min(axis=0), pts.max(axis=0)
        centre, radius = 0.5 * (lo + hi), 0.8 * float(np.max(hi - lo))
        angles = np.random.default_rng(seed).uniform(0, 2 * math.pi) + 2 * math.pi * np.arange(corners) / corners
        vertices = centre + radius * np.column_stack([np.cos(angles), np.sin(angles)])
        t = np.arange(per_side)[:, None] / per_side
        out = np.concatenate([vertices[i] + t * (vertices[(i + 1) % corners] - vertices[i]) for i in range(corners)])
    return np.vstack([out, out[:1]]) if closed else out
