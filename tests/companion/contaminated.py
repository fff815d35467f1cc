"""Generated families with known faults, for the blunder and stray-curve
tests: clean curves of one confocal family with the same noise on every
point, then blunders (points displaced by a part of the axis, their
positions kept), a frame on the layer, two curves joined in one list, or a
curve of a second family.

The points are drawn from the tests' own ellipse (ellipse_model.onellipse),
not the companion's. Not a test itself (no test_ prefix)."""
import math
from dataclasses import dataclass, field

import numpy as np

from ellipse_model import onellipse, signeddistance, toframe

# The noise of the measurements the tests quote: 0.3 % of the largest axis.
NOISE = 0.003


@dataclass
class Family:
    c: float
    cx: float
    cy: float
    rotation: float       # radians, clockwise positive
    axes: list
    noise: float          # standard deviation of each point along its normal, drawing units
    curves: list          # (n_k, 2) arrays
    blunders: list = field(default_factory=list)   # per curve, the indices displaced
    sizes: list = field(default_factory=list)      # per curve, how far each of those moved
    offsets: list = field(default_factory=list)    # per curve, their distance from the curve's ellipse


def arc(rng, fam, a, n, span):
    """n points of the family's ellipse of semi-major axis a, in order along
    `span` radians of its parametric angle from a random start, each moved
    along the ellipse's normal by Gaussian noise."""
    b = math.sqrt(a * a - fam.c * fam.c)
    t = rng.uniform(0, 2 * math.pi) + span * np.sort(rng.uniform(0, 1, n))
    pts = np.array([onellipse(fam.cx, fam.cy, fam.rotation, a, b, ti) for ti in t])
    # The normal of the frame point (a cos t, b sin t) is (b cos t, a sin t).
    nu, nv = b * np.cos(t), a * np.sin(t)
    size = np.hypot(nu, nv)
    ct, st = math.cos(fam.rotation), math.sin(fam.rotation)
    nx, ny = (nu * ct + nv * st) / size, (-nu * st + nv * ct) / size
    e = rng.normal(0, fam.noise, n)
    return pts + np.column_stack([e * nx, e * ny])


def clean(seed, curves=3, points=200, span=(math.pi, 2 * math.pi)):
    """A family of `curves` curves of `points` points each, arcs of `span`
    radians, noise NOISE of the largest axis on the normal of every point."""
    rng = np.random.default_rng(seed)
    smallest = rng.uniform(50, 200)
    axes = [smallest]
    for _ in range(curves - 1):
        axes.append(axes[-1] * rng.uniform(1.15, 1.6))
    c = smallest * rng.uniform(0.2, 0.8)
    cx, cy = rng.uniform(-500, 500, 2)
    fam = Family(c, float(cx), float(cy), float(rng.uniform(-math.pi / 2, math.pi / 2)), axes,
                 NOISE * axes[-1], [])
    fam.curves = [arc(rng, fam, a, points, rng.uniform(*span)) for a in axes]
    fam.blunders = [np.zeros(0, dtype=int) for _ in axes]
    fam.sizes = [np.zeros(0) for _ in axes]
    fam.offsets = [np.zeros(0) for _ in axes]
    return fam


def contaminate(fam, seed, share=(0.01, 0.10), size=(0.03, 0.50)):
    """The family with a share of each curve's points (drawn from `share`)
    moved in a random direction by a part of the curve's axis drawn from
    `size`: a mis-click or a snap to the wrong entity."""
    rng = np.random.default_rng(seed)
    part = rng.uniform(*share)
    curves, blunders, sizes, offsets = [], [], [], []
    for a, pts in zip(fam.axes, fam.curves):
        count = max(1, int(round(part * len(pts))))
        which = np.sort(rng.choice(len(pts), count, replace=False))
        length = a * rng.uniform(*size, count)
        angle = rng.uniform(0, 2 * math.pi, count)
        moved = pts.copy()
        moved[which] += np.column_stack([length * np.cos(angle), length * np.sin(angle)])
        curves.append(moved)
        blunders.append(which)
        sizes.append(length)
        # A move along the curve hardly shows: what a test can see is how far
        # off its ellipse the point ends.
        b = math.sqrt(a * a - fam.c * fam.c)
        offsets.append(np.array([signeddistance(a, b, *toframe(fam.cx, fam.cy, fam.rotation, x, y))
                                 for x, y in moved[which]]))
    return Family(fam.c, fam.cx, fam.cy, fam.rotation, fam.axes, fam.noise, curves, blunders, sizes, offsets)


def frame(fam, margins=(0.1, 0.1, 0.5, 0.1), per_side=1):
    """A sheet's border around the family's points, as a frame drawn on the
    curves' layer gives it: `margins` left, bottom, right and top as parts
    of the points' extent, by default with room for a title block on the
    right; `per_side` points along each side from its first corner (1: the
    four corners alone, as a closed polyline gives them)."""
    pts = np.concatenate(fam.curves)
    lo, hi = pts.min(axis=0), pts.max(axis=0)
    size = hi - lo
    left, bottom, right, top = margins
    lo = lo - size * (left, bottom)
    hi = hi + size * (right, top)
    corners = np.array([[lo[0], lo[1]], [hi[0], lo[1]], [hi[0], hi[1]], [lo[0], hi[1]]])
    t = np.arange(per_side)[:, None] / per_side
    return np.concatenate([corners[i] + t * (corners[(i + 1) % 4] - corners[i]) for i in range(4)])


def joined(fam, first, second):
    """The curves with `second` appended to `first` in one list, as a point
    list holding two curves reads."""
    curves = [p for k, p in enumerate(fam.curves) if k != second]
    at = first if first < second else first - 1
    curves[at] = np.concatenate([fam.curves[first], fam.curves[second]])
    return curves


def other_family(fam, seed, points=200):
    """One curve of another family: the same axes' range about a centre a
    fifth of the largest axis away and turned by 40 degrees."""
    rng = np.random.default_rng(seed)
    shift = 0.2 * fam.axes[-1]
    other = Family(fam.c * 0.5, fam.cx + shift, fam.cy - shift, fam.rotation + math.radians(40), fam.axes,
                   fam.noise, [])
    return arc(rng, other, float(np.mean(fam.axes)), points, 2 * math.pi)
