"""The family of concentric, confocal ellipses that orbilla fits, in double
precision: its parameters, the signed orthogonal distances of the points of
each curve from that curve's ellipse, and their derivatives with respect to
the parameters.

The form is the program's: the ellipse of curve k has semi-axes |a_k| along
the focal axis and b_k = sqrt(|a_k^2 - c^2|) across it, so that an axis
below the focal distance gives an ellipse whose long side lies across the
focal axis. A frame point (p, q) lies in the drawing at
(cx + p cos t + q sin t, cy - p sin t + q cos t): a positive rotation t
turns the focal axis clockwise.

The distance is found by a method of its own, not the program's iteration:
the point is folded into the first quadrant of the ellipse's frame with the
longer semi-axis e0 first, points on an axis and a flat ellipse (e1 = 0) are
solved in closed form, and the rest by safeguarded Newton steps on the
secular equation of the foot point."""
import math
from collections.abc import Sequence
from dataclasses import dataclass

import numpy as np
from numpy.typing import ArrayLike

# Newton steps from the left of a convex decreasing function never pass the
# root; each step also halves the bracket, so that 80 steps are more than a
# bisection of doubles needs. Points converge long before.
MAX_STEPS = 80
# The decimals of the numbers in orbilla's report and coefficient file.
FILE_DECIMALS = 9
EPS = np.finfo(np.float64).eps
# A point this many times farther from the centre than its ellipse's
# semi-major axis sees the ellipse as a dot: its foot point is where the
# normal points at it, to well within a double (the error is of the order
# of the axis squared over the distance), and the secular equation's
# squares of the point over the axes would overflow beyond 1e154 of them.
FAR = 2.0 ** 27
# A point this much nearer the centre than the semi-minor axis has the
# minor axis's vertex as its foot point to far beyond a double, and the
# squares of its coordinates over the axes would vanish.
CENTRE = 2.0 ** -500


@dataclass(frozen=True)
class Family:
    c: float          # centre-to-focus distance (its sign is ignored)
    cx: float
    cy: float
    rotation: float  # radians, clockwise positive
    a: tuple[float, ...]   # semi-major axis of each curve (signs ignored)

    def semi_minor(self, k: int) -> float:
        """The semi-minor axis of curve k (from 0) in the program's form,
        without squaring lengths, which overflows from 1e154."""
        a, c = abs(self.a[k]), abs(self.c)
        return math.sqrt(abs(a - c)) * math.sqrt(a + c)

    def scaled(self, k: float) -> "Family":
        """The family with every length k times as long."""
        return Family(self.c * k, self.cx * k, self.cy * k, self.rotation, tuple(a * k for a in self.a))


def length_unit(curves: Sequence[np.ndarray], family: Family | None = None) -> float:
    """The power of two just above the largest of the points' coordinates
    and, given a family, its lengths (1 for none). In units of it a
    computation's products of four lengths neither overflow nor underflow
    in a drawing of any size, and scaling by a power of two is exact. A
    family far larger than its points (a fit that ran away from them) needs
    its own lengths counted: in the points' unit alone its squares would
    overflow."""
    big = max((float(np.max(np.abs(p))) for p in curves if np.size(p)), default=0.0)
    if family is not None:
        big = max(big, abs(family.c), abs(family.cx), abs(family.cy), *(abs(a) for a in family.a))
    # From 2^1023 up the power above is no double: the one below it serves.
    return math.ldexp(1.0, min(math.frexp(big)[1], 1023)) if 0 < big < math.inf else 1.0


def fold_half_turn(rot: float) -> float:
    """A rotation folded into (-pi/2, pi/2]: a half turn gives the same
    ellipses."""
    rot = (rot + np.pi / 2) % np.pi - np.pi / 2
    return float(np.pi / 2 if rot == -np.pi / 2 else rot)


def fold_half_turn_degrees(deg: float) -> float:
    """A rotation in degrees from orbilla's files, which write at most
    FILE_DECIMALS decimals, folded into (-90, 90], the one range every
    angle the companion writes is in: orbilla's -234.35 is -54.35, with the
    decimals it had. orbilla's own files keep what orbilla wrote."""
    if -90.0 < deg <= 90.0:
        return deg
    deg = round((deg + 90.0) % 180.0 - 90.0, FILE_DECIMALS)
    return 90.0 if deg == -90.0 else deg


@dataclass(frozen=True)
class _Feet:
    """Per point: the signed distance, the foot point and the unit outward
    normal in the ellipse's frame, the derivatives of the distance with
    respect to the two semi-axes (A along the focal axis, B across)."""
    d: np.ndarray
    u: np.ndarray
    v: np.ndarray
    nu: np.ndarray
    nv: np.ndarray
    dA: np.ndarray
    dB: np.ndarray


def _all_points(curves: Sequence[ArrayLike]) -> tuple[np.ndarray, np.ndarray, list[int]]:
    """All points in one array and the curve index of each."""
    pts = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in curves]
    counts = [len(p) for p in pts]
    which = np.repeat(np.arange(len(pts)), counts)
    allpts = np.concatenate(pts) if pts else np.zeros((0, 2))
    return allpts, which, counts


def _secular(e0: np.ndarray, e1: np.ndarray, y0: np.ndarray,
             y1: np.ndarray) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The foot point (x0, x1) and the signed distance of the first-quadrant
    points (y0, y1), y0 > 0 and y1 > 0, from the ellipse with semi-axes
    e0 >= e1 > 0.

    The foot point is (r0 y0 / (w + r0 - 1), y1 / w) with r0 = (e0/e1)^2,
    where w > 0 solves G(w) = (r0 z0 / (w + r0 - 1))^2 + (z1 / w)^2 = 1,
    z = y / e. G is convex and decreasing for w > 0; w = 1 on the ellipse.
    The unknown w = s + 1 rather than the usual s keeps its lower bound z1
    exact, where the foot point of a point near the major axis, inside,
    depends on w's last digits."""
    z0, z1 = y0 / e0, y1 / e1
    r0 = (e0 / e1) ** 2
    # r0 - 1 without the cancellation of a near-circle.
    r1 = (e0 - e1) * (e0 + e1) / (e1 * e1)
    g = z0 * z0 + z1 * z1 - 1.0
    outside = g > 0

    def G(w: np.ndarray) -> np.ndarray:
        return (r0 * z0 / (w + r1)) ** 2 + (z1 / w) ** 2 - 1.0

    def dG(w: np.ndarray) -> np.ndarray:
        return -2.0 * (r0 * z0) ** 2 / (w + r1) ** 3 - 2.0 * z1 * z1 / w ** 3

    # Bracket [lo, hi] with G(lo) >= 0 >= G(hi): outside the root lies above
    # w = 1, inside between z1 and 1.
    lo = np.where(outside, np.maximum(z1, 1.0), z1)
    hi = np.where(outside, np.hypot(r0 * z0, z1), 1.0)
    # Inside, one Newton step from w = 1 lands left of the root (convexity)
    # and, for a point near the ellipse, next to it.
    inward = 1.0 - g / dG(np.ones_like(g))
    w = np.where(outside, lo, np.maximum(lo, inward))
    for _ in range(MAX_STEPS):
        step = -G(w) / dG(w)
        # Rounding can make G(w) slightly negative at the root: no step back.
        wn = np.minimum(w + np.maximum(step, 0.0), hi)
        mid = 0.5 * (wn + hi)
        left = G(mid) > 0
        w = np.where(left, mid, wn)
        hi = np.where(left, hi, mid)
        if np.all((step <= 4 * EPS * w) | (hi - w <= 4 * EPS * w)):
            break
    x0 = r0 * y0 / (w + r1)
    x1 = y1 / w
    # x - y = -(w - 1) y / (...): the distance without the cancellation of
    # subtracting the foot point from a point next to it.
    d = (w - 1.0) * np.hypot(y0 / (w + r1), y1 / w)
    on = g == 0
    return np.where(on, y0, x0), np.where(on, y1, x1), np.where(on, 0.0, d)


def _seen_from_afar(e0: np.ndarray, e1: np.ndarray, y0: np.ndarray,
                    y1: np.ndarray) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The foot point and signed distance of first-quadrant points (y0,
    y1 > 0) far beyond the ellipse (FAR): the point of the ellipse whose
    normal (x0/e0^2, x1/e1^2) is along the direction to the point, worked
    out in the ratio e1/e0 so that no square of a length is taken."""
    size = np.hypot(y0, y1)
    p, q = y0 / size, y1 / size
    ratio = e1 / e0
    norm = np.hypot(p, q * ratio)
    x0 = e0 * (p / norm)
    x1 = e1 * (q * ratio / norm)
    return x0, x1, size - (x0 * p + x1 * q)


def _folded(e0: np.ndarray, e1: np.ndarray, y0: np.ndarray, y1: np.ndarray) -> tuple[np.ndarray, ...]:
    """Foot point, signed distance and unit normal of first-quadrant points
    (y0, y1 >= 0) from the ellipse with semi-axes e0 >= e1 >= 0, and the
    derivatives of the distance with respect to e0 and e1."""
    x0 = np.empty_like(y0)
    x1 = np.empty_like(y0)
    d = np.empty_like(y0)

    flat = e1 == 0
    # The ellipse is the focal segment: the nearest point of the segment.
    x0[flat] = np.minimum(y0[flat], e0[flat])
    x1[flat] = 0.0
    d[flat] = np.hypot(y0[flat] - x0[flat], y1[flat])

    # On the major axis: inside the evolute's cusp (y0 < e0 - e1^2/e0) the
    # nearest point is off the axis, elsewhere it is the vertex.
    onmajor = ~flat & (y1 == 0)
    focal = (e0 - e1) * (e0 + e1)
    cusp = onmajor & (e0 * y0 < focal)
    vertex = onmajor & ~cusp
    x0[cusp] = e0[cusp] ** 2 * y0[cusp] / focal[cusp]
    x1[cusp] = e1[cusp] * np.sqrt(np.maximum(0.0, 1.0 - (x0[cusp] / e0[cusp]) ** 2))
    d[cusp] = -np.hypot(x0[cusp] - y0[cusp], x1[cusp])
    x0[vertex] = e0[vertex]
    x1[vertex] = 0.0
    d[vertex] = y0[vertex] - e0[vertex]

    # On the minor axis (the centre included, and what lies next to it) the
    # nearest point is its vertex.
    onminor = ~flat & ~onmajor & ((y0 == 0) | (np.maximum(y0, y1) < CENTRE * e1))
    x0[onminor] = 0.0
    x1[onminor] = e1[onminor]
    d[onminor] = y1[onminor] - e1[onminor]

    rest = ~(flat | onmajor | onminor)
    far = rest & (np.maximum(y0, y1) > FAR * e0)
    rest &= ~far
    x0[rest], x1[rest], d[rest] = _secular(e0[rest], e1[rest], y0[rest], y1[rest])
    x0[far], x1[far], d[far] = _seen_from_afar(e0[far], e1[far], y0[far], y1[far])

    # The outward normal at the foot point, (x0/e0^2, x1/e1^2) scaled by e1^2;
    # on a flat ellipse the direction to the point, or across the segment for
    # a point on it.
    n0 = np.where(flat, y0 - x0, x0 * (e1 / np.where(e0 > 0, e0, 1.0)) ** 2)
    n1 = np.where(flat, y1, x1)
    size = np.hypot(n0, n1)
    none = size == 0
    n0 = np.where(none, 0.0, n0 / np.where(none, 1.0, size))
    n1 = np.where(none, 1.0, n1 / np.where(none, 1.0, size))

    # A change of a semi-axis moves the curve's point of parametric angle
    # phi by (cos phi, 0) or (0, sin phi) per unit; the distance changes by
    # minus the normal part of that.
    cosphi = np.where(e0 > 0, x0 / np.where(e0 > 0, e0, 1.0), 0.0)
    sinphi = np.where(flat, np.sqrt(np.maximum(0.0, 1.0 - cosphi ** 2)), x1 / np.where(flat, 1.0, e1))
    return x0, x1, d, n0, n1, -n0 * cosphi, -n1 * sinphi


def _feet(A: np.ndarray, B: np.ndarray, p: np.ndarray, q: np.ndarray) -> _Feet:
    """_Feet of frame points (p, q) from the ellipses with semi-axes A
    (along p) and B (along q), one per point.

    Each point is worked out in the power of two above its own lengths
    (its frame coordinates and its ellipse's axes), exactly: beside a
    point of 1e200 the others, and their ellipses, would vanish in its
    unit and their squares underflow."""
    own = np.ldexp(1.0, np.minimum(np.frexp(np.maximum.reduce([A, B, np.abs(p), np.abs(q)]))[1], 1023))
    swap = B > A
    e0, e1 = np.where(swap, B, A) / own, np.where(swap, A, B) / own
    y0, y1 = np.where(swap, np.abs(q), np.abs(p)) / own, np.where(swap, np.abs(p), np.abs(q)) / own
    x0, x1, d, n0, n1, de0, de1 = _folded(e0, e1, y0, y1)
    x0, x1, d = x0 * own, x1 * own, d * own
    sp = np.where(p < 0, -1.0, 1.0)
    sq = np.where(q < 0, -1.0, 1.0)
    feet = _Feet(d=d,
                 u=sp * np.where(swap, x1, x0), v=sq * np.where(swap, x0, x1),
                 nu=sp * np.where(swap, n1, n0), nv=sq * np.where(swap, n0, n1),
                 dA=np.where(swap, de1, de0), dB=np.where(swap, de0, de1))
    return _on_minor_line(feet, A, B, p, q)


def _on_minor_line(feet: _Feet, A: np.ndarray, B: np.ndarray, p: np.ndarray, q: np.ndarray) -> _Feet:
    """The points of a curve whose semi-major axis is 0 (B = c > 0) measured
    as orbilla measures them. Its foot-point iteration then ends at once on
    the end of its bracket, pi/2 as an extended real, whose cosine is a
    little below 0 (-2.5e-20): the residual's normal lies along the focal
    axis, so the residual is the distance |p| from the line of the minor
    axis, not from the segment the ellipse has collapsed onto; negative
    beside the segment (|q| < B), positive beyond its ends and on the focal
    axis, where the iteration ends at parameter 0. (Just beyond an end its
    sign also depends on the iteration's absolute tolerance, which a
    computation in another unit cannot follow.) The derivatives are those
    of that distance: along a it is the thin ellipse's, with the sign of
    the residual; the line does not depend on c."""
    line = (A == 0) & (B > 0)
    if not np.any(line):
        return feet
    sign = np.where((np.abs(q) < B) & (q != 0), -1.0, 1.0)
    sp = np.where(p < 0, -1.0, 1.0)
    across = np.sqrt(np.maximum(0.0, 1.0 - (q / np.where(line, B, 1.0)) ** 2))
    return _Feet(d=np.where(line, sign * np.abs(p), feet.d),
                 u=np.where(line, 0.0, feet.u), v=np.where(line, q, feet.v),
                 nu=np.where(line, sign * sp, feet.nu), nv=np.where(line, 0.0, feet.nv),
                 dA=np.where(line, -sign * across, feet.dA), dB=np.where(line, 0.0, feet.dB))


def _axes(family: Family, which: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    a = np.abs(np.asarray(family.a, dtype=np.float64))[which]
    c = abs(float(family.c))
    # As semi_minor: the squares of a family far smaller than the unit of
    # its points (one point far off) would underflow.
    return a, np.sqrt(np.abs(a - c)) * np.sqrt(a + c)


def to_frame(family: Family, pts: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """The drawing's points in the ellipses' frame."""
    ct, st = np.cos(family.rotation), np.sin(family.rotation)
    dx, dy = pts[:, 0] - family.cx, pts[:, 1] - family.cy
    return dx * ct - dy * st, dx * st + dy * ct


def _feet_of(family: Family, curves: Sequence[ArrayLike]) -> tuple[_Feet, np.ndarray, list[int], Family, float]:
    """The feet of every point, worked out in units of length_unit: a
    power of two, so that in a drawing of ordinary size nothing changes by
    a bit, and in one of 1e200 or 1e-200 no product of lengths overflows or
    vanishes. Returns the family in those units and the unit; the feet's
    lengths (d, u, v) are in those units too."""
    pts, which, counts = _all_points(curves)
    if len(family.a) != len(counts):
        raise ValueError(f"{len(counts)} curves and {len(family.a)} semi-major axes")
    unit = length_unit([pts], family)
    inner = family.scaled(1 / unit)
    A, B = _axes(inner, which)
    p, q = to_frame(inner, pts / unit)
    return _feet(A, B, p, q), which, counts, inner, unit


@dataclass(frozen=True)
class FootAngles:
    """Per point, in a power of two `unit` of the drawing: its ellipse's
    semi-axes A (along the focal axis) and B, the point in the ellipse's
    frame (p, q) and its foot point's parametric angle t in the first
    quadrant, (|p|, |q|) folded onto it: the foot is (A cos t, B sin t)."""
    A: np.ndarray
    B: np.ndarray
    p: np.ndarray
    q: np.ndarray
    t: np.ndarray
    unit: float


def foot_angles(family: Family, curves: Sequence[ArrayLike]) -> FootAngles:
    """The parametric angles of the feet of every point, in curve order."""
    pts = _all_points(curves)[0]
    feet, which, _, inner, unit = _feet_of(family, curves)
    A, B = _axes(inner, which)
    p, q = to_frame(inner, pts / unit)
    t = np.arctan2(np.abs(feet.v) / np.where(B > 0, B, 1.0), np.abs(feet.u) / np.where(A > 0, A, 1.0))
    return FootAngles(A, B, p, q, t, unit)


def signed_distances(family: Family, curves: Sequence[ArrayLike]) -> list[np.ndarray]:
    """The signed distances, positive outside, of each curve's points (a
    list of (n_k, 2) arrays of X Y) from its ellipse: one array per curve."""
    feet, _, counts, _, unit = _feet_of(family, curves)
    return np.split(feet.d * unit, np.cumsum(counts)[:-1]) if counts else []


def jacobian(family: Family, curves: Sequence[ArrayLike]) -> np.ndarray:
    """The derivatives of the signed distances of all points, in curve
    order, with respect to (c, cx, cy, rotation, a_1 ... a_n): an array of
    (total points, 4 + n).

    Where b = 0 (an axis equal to the focal distance) b's derivative is
    unbounded; it is taken at the smallest b that keeps it finite."""
    feet, which, counts, inner, unit = _feet_of(family, curves)
    A, B = _axes(inner, which)
    a = np.asarray(inner.a, dtype=np.float64)[which]
    c = float(inner.c)
    ct, st = np.cos(family.rotation), np.sin(family.rotation)
    jac = np.zeros((len(feet.d), 4 + len(counts)))
    # Moving the centre moves the curve with it: minus the normal in the drawing.
    jac[:, 1] = -(feet.nu * ct + feet.nv * st)
    jac[:, 2] = feet.nu * st - feet.nv * ct
    # Turning by dt moves the frame point of the curve by (v, -u) dt.
    # A length: back in the drawing's unit, as the distances are.
    jac[:, 3] = (feet.nv * feet.u - feet.nu * feet.v) * unit
    sign = np.where(np.abs(a) >= abs(c), 1.0, -1.0)
    tiny = np.finfo(np.float64).tiny
    # Never below the smallest normal double: for a family far smaller than
    # its unit the bound itself underflows to 0.
    Bsafe = np.maximum(B, np.maximum(tiny ** 0.5 * np.maximum(A, abs(c)), tiny))
    jac[:, 0] = feet.dB * (-sign * c / Bsafe)
    da = feet.dA * np.where(a < 0, -1.0, 1.0) + feet.dB * (sign * a / Bsafe)
    jac[np.arange(len(da)), 4 + which] = da
    return jac
