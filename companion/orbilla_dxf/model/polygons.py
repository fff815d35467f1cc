"""A curve that is a polygon rather than an arc: a frame, a title block's
border, a leader line with a bend.

Its points lie on 2 to 8 nearly straight sides (within a thousandth of the
curve's extent of the sides' chords, as the stray-curve test simplifies a
curve; a corner of the simplification that lies on the chord of its
neighbours is none), turning at every corner the same way, as a frame does
(a short noisy arc zigzags, turning both ways); and something shows that
the sides are straight and not a few points of an ellipse: the curve is
closed (its last point is its first again: a closed polyline), or it turns
by 40 degrees at least at every corner (an octagon turns by 45, a smooth
arc of eight sides of a thousandth's sagitta each by a few) and a point
lies along a side, away
from its corners (a fifth of the side at least, on a side of a quarter of
the extent at least: an arc's two points close together, and a short piece
of a large ellipse, lie nearly on one chord too). An open chain of its
corners alone (five points round an ellipse turn by 72 degrees at each, as
a pentagon does) is not told from an arc by its shape, and a curve of
fewer than five points is left out of an estimate anyway."""
import math

import numpy as np

from .stray_curves import EXTENT, SEGMENTS, simplified

# A point lies along a side this part of the side's length at least from
# each of its corners, on a side this part of the extent long at least.
ALONG = 0.2
LONG_SIDE = 0.25
# An open chain turns by this much at least at every corner.
CORNER = math.radians(40)
# The last point this part of the extent from the first closes the curve:
# a closed polyline repeats its first vertex, digitised or snapped.
CLOSED = 1e-9


def is_closed(pts: np.ndarray) -> bool:
    """Whether the chain of at least four points ends where it starts."""
    if len(pts) < 4:
        return False
    extent = float(np.max(np.ptp(pts, axis=0)))
    return extent > 0 and math.dist(pts[0], pts[-1]) <= CLOSED * extent


def polygon_sides(pts: np.ndarray) -> int:
    """The number of sides of the polygon the points ((n, 2)) draw, or 0
    when they draw none."""
    if len(pts) < 3 or not np.all(np.isfinite(pts)):
        return 0
    extent = float(np.max(np.ptp(pts, axis=0)))
    if extent == 0:
        return 0
    # No noise is known before the family: the sides' tolerance is then the
    # part of the extent alone.
    tol = EXTENT * extent
    kept = _corners(pts, tol)
    closed = is_closed(pts)
    sides = len(kept) - 1
    # A closed chain that starts along a side has one side fewer.
    if closed and sides > 3 and _on_chord(pts[kept[0]], pts[kept[1]], pts[kept[-2]], tol):
        sides -= 1
    if not 2 <= sides <= SEGMENTS:
        return 0
    d = np.diff(pts[kept], axis=0)
    turns = np.angle(np.exp(1j * np.diff(np.arctan2(d[:, 1], d[:, 0]))))
    if closed:
        return sides if np.all(turns > 0) or np.all(turns < 0) else 0
    if not (np.all(turns >= CORNER) or np.all(turns <= -CORNER)):
        return 0
    return sides if _along_a_side(pts, kept, extent) else 0


def _on_chord(p: np.ndarray, a: np.ndarray, b: np.ndarray, tol: float) -> bool:
    """Whether p lies within tol of the chord from a to b."""
    chord = b - a
    length = math.hypot(*chord)
    rel = p - a
    off = abs(rel[0] * chord[1] - rel[1] * chord[0]) / length if length > 0 else math.hypot(*rel)
    return off <= tol


def _corners(pts: np.ndarray, tol: float) -> list[int]:
    """The indices of the corners: the simplification's, less those on the
    chord of their neighbours (a chain that ends where it starts is split
    at its farthest point, which may lie along a side)."""
    kept = simplified(pts, tol)
    i = 1
    while i < len(kept) - 1:
        if _on_chord(pts[kept[i]], pts[kept[i - 1]], pts[kept[i + 1]], tol):
            del kept[i]
            i = max(i - 1, 1)
        else:
            i += 1
    return kept


def _along_a_side(pts: np.ndarray, kept: list[int], extent: float) -> bool:
    """Whether a point between two corners lies along their side, away
    from both."""
    for i, j in zip(kept, kept[1:]):
        side = pts[j] - pts[i]
        length2 = float(side @ side)
        if j - i < 2 or length2 < (LONG_SIDE * extent) ** 2:
            continue
        t = (pts[i + 1:j] - pts[i]) @ side / length2
        if np.any((t >= ALONG) & (t <= 1 - ALONG)):
            return True
    return False
