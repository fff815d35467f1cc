"""Generated clean families whose curves differ in noise, for the tests of
each curve's own noise and of quiet checks: 15 to 30 curves of one confocal
family, 3 to 2000 points each (log-uniform, so that a family has curves of
a handful of points and curves of hundreds), arcs of a sixth of a turn to a
whole one, and no blunder.

The noise differs between curves up to tenfold, in one of two ways, taken
in turn by seed: proportional to each curve's axis (the largest axis up to
ten times the smallest), or drawn per curve log-uniformly over a decade.
Points are drawn from the tests' own ellipse through contaminated.arc. Not
a test itself (no test_ prefix)."""
import math
from dataclasses import replace

import numpy as np

import contaminated

# The noise of the quietest curve, as a part of the largest axis.
QUIETEST = (0.0003, 0.001)
SPREAD = 10.0
POINTS = (3, 2000)
CURVES = (15, 30)


def family(seed: int) -> tuple[contaminated.Family, list[float]]:
    """A clean family with per-curve noise (its `noise` field is the
    smallest) and each curve's noise, in order."""
    rng = np.random.default_rng(seed)
    count = int(rng.integers(CURVES[0], CURVES[1] + 1))
    smallest = rng.uniform(50, 200)
    largest = smallest * rng.uniform(2.0, SPREAD)
    axes = sorted(rng.uniform(smallest, largest, count))
    axes[0] = smallest
    c = smallest * rng.uniform(0.2, 0.8)
    cx, cy = rng.uniform(-500, 500, 2)
    quiet = rng.uniform(*QUIETEST) * largest
    if seed % 2 == 0:
        noises = [quiet * SPREAD * a / largest for a in axes]
    else:
        noises = list(quiet * SPREAD ** rng.uniform(0, 1, count))
    counts = np.exp(rng.uniform(math.log(POINTS[0]), math.log(POINTS[1] + 1), count)).astype(int)
    fam = contaminated.Family(c, float(cx), float(cy), float(rng.uniform(-math.pi / 2, math.pi / 2)), axes,
                              min(noises), [])
    fam.curves = [contaminated.arc(rng, replace(fam, noise=s), a, int(n), rng.uniform(math.pi / 3, 2 * math.pi))
                  for a, s, n in zip(axes, noises, counts)]
    return fam, noises


def with_blunders(fam: contaminated.Family, noises: list[float], seed: int) -> tuple[list, list[set[int]]]:
    """The curves with up to a twentieth of the points of each curve of 20
    points or more moved along the radius from the centre by 6 to 30 of
    that curve's own noise, and which points were moved."""
    rng = np.random.default_rng(seed + 7)
    centre = np.array([fam.cx, fam.cy])
    curves, moved = [], []
    for pts, noise in zip(fam.curves, noises):
        count = int(rng.integers(0, len(pts) // 20 + 1))
        which = rng.choice(len(pts), count, replace=False)
        pts = pts.copy()
        radial = (pts[which] - centre) / np.linalg.norm(pts[which] - centre, axis=1)[:, None]
        pts[which] += (rng.uniform(6, 30, count) * noise * rng.choice([-1, 1], count))[:, None] * radial
        curves.append(pts)
        moved.append({int(i) for i in which})
    return curves, moved
