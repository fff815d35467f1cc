"""A fitted ellipse as a closed polygon whose chords stay within a stated
fraction of the curve's RMS of the true ellipse.

The vertices are equally spaced in the parametric angle s of the frame
point (A cos s, B sin s), A along the focal axis and B across it. Between
two vertices a step h apart the chord differs from the arc it replaces,
at the same s, by at most h^2/8 times the largest |r''(s)| (the error of
linear interpolation, taken along any direction), and |r''(s)| =
sqrt(A^2 cos^2 s + B^2 sin^2 s) is at most R = max(A, B). So N vertices,
h = 2 pi / N, keep every point of the polygon within

    (2 pi / N)^2 R / 8

of the ellipse and every point of the ellipse within that of the
polygon; for a circle this is its sagitta, so the bound is tight there."""
import math
from dataclasses import dataclass

import numpy as np

# The chord error allowed, as a fraction of the curve's RMS: a hundredth of
# the points' own scatter is beyond what any user of the layer can see.
CHORD_FRACTION = 0.01
# Few enough that 30 curves make a file of tens of megabytes; a curve fitted
# to better than about 5e-8 of its size reaches the cap, and its polygon's
# chord error is then the one given beside it.
MAX_VERTICES = 100_000
# A polygon that still looks like an ellipse when the RMS allows fewer.
MIN_VERTICES = 32


@dataclass(frozen=True)
class Outline:
    vertices: np.ndarray   # (N + 1, 2): the closed ring, counter-clockwise, first vertex repeated
    chord_error: float     # the bound above for these N vertices, in drawing units


def chord_error(radius: float, count: int) -> float:
    """The bound on the distance between the ellipse whose longer semi-axis
    is `radius` and its polygon of `count` vertices."""
    return (2.0 * math.pi / count) ** 2 * radius / 8.0


def vertex_count(radius: float, rms: float, *, fraction: float = CHORD_FRACTION) -> int:
    """The fewest vertices whose chord error is at most `fraction` of
    `rms`, within MIN_VERTICES and MAX_VERTICES."""
    allowed = fraction * rms
    if not allowed > 0.0:
        return MAX_VERTICES if radius > 0.0 else MIN_VERTICES
    # Solved for N from the bound; the ratio may overflow for a curve far
    # larger than its RMS, which the cap takes.
    ratio = radius / (8.0 * allowed)
    if not ratio < (MAX_VERTICES / (2.0 * math.pi)) ** 2:
        return MAX_VERTICES
    count = max(MIN_VERTICES, math.ceil(2.0 * math.pi * math.sqrt(ratio)))
    # The square root's rounding may leave the bound a hair above the aim.
    while count < MAX_VERTICES and chord_error(radius, count) > allowed:
        count += 1
    return count


def outline(cx: float, cy: float, rotation_rad: float, a: float, b: float, rms: float, *,
            fraction: float = CHORD_FRACTION) -> Outline:
    """The polygon of the ellipse with semi-axes |a| along the focal axis
    and b across it, centred at (cx, cy), the focal axis turned clockwise
    by `rotation_rad`, dense enough for the curve's `rms`."""
    along, across = abs(a), abs(b)
    count = vertex_count(max(along, across), rms, fraction=fraction)
    s = 2.0 * np.pi * np.arange(count + 1) / count
    p, q = along * np.cos(s), across * np.sin(s)
    p[-1], q[-1] = p[0], q[0]
    cos_t, sin_t = math.cos(rotation_rad), math.sin(rotation_rad)
    # The frame's turn has determinant 1, so the ring keeps the frame's
    # counter-clockwise sense, as GeoJSON wants an outer ring.
    ring = np.column_stack((cx + p * cos_t + q * sin_t, cy - p * sin_t + q * cos_t))
    return Outline(ring, chord_error(max(along, across), count))
