"""The companion's model of the family: signed distances against the
harness's own bisection (ellipse_model.signeddistance, a different method),
and the derivatives against central differences of those distances.

Tolerances: distances within 1e-11 of the larger semi-axis, far below any
digitising noise and above the reference's own bracket; derivatives within
1e-6, the accuracy of a central difference with a step of 1e-6 of the
parameter's size."""
import math

import numpy as np
import pytest

from orbilla_dxf.model.family import Family, jacobian, signed_distances
from ellipse_model import signeddistance, toframe, toworld

# family (c, cx, cy, rotation in radians, axes); the frame points are given
# relative to each curve's semi-axes A (along the focal axis) and B (across).
FAMILIES = {
    "ellipse": (30.0, 120.0, 85.0, math.radians(25), (50.0, 70.0)),
    "near circle": (1e-4, -3.0, 2.0, math.radians(-40), (60.0,)),
    "axis below the focal distance": (40.0, 0.0, 0.0, math.radians(10), (25.0,)),
    "negative signs": (-30.0, 5.0, -5.0, math.radians(200), (-50.0, 70.0)),
    "flat": (49.9, 10.0, 10.0, 0.3, (50.0,)),
    "circle": (0.0, 1.0, 1.0, 0.0, (5.0,)),
}

# Frame points as multiples of (A, B). Points exactly on an axis are in
# HAND below: turned into a drawing and back they leave it by a rounding,
# and so close to an axis, inside, the reference's bracket is too coarse.
POINTS = {
    "outside": [(1.3, 0.4), (-0.2, 1.7), (-2.0, -3.0), (0.9, -0.9)],
    "inside": [(0.5, 0.5), (-0.9, 0.1), (0.1, -0.95), (-0.3, -0.2)],
    "near the focal axis": [(1.5, 1e-4), (0.999, -1e-4), (0.4, 1e-4), (-0.05, -1e-4)],
    "near the cross axis": [(1e-4, 1.5), (-1e-4, 1.0), (1e-4, 0.3), (-1e-4, -0.9)],
    "near the centre": [(1e-3, 1e-3), (-1e-3, 2e-3), (2e-3, -1e-4)],
    "next to the curve": [(math.cos(t) * (1 + e), math.sin(t) * (1 + e))
                          for t, e in ((0.3, 1e-9), (2.0, -1e-9), (4.0, 1e-6), (5.5, -1e-6), (1.2, 0.0))],
}


def semiaxes(c, a):
    return abs(a), math.sqrt(abs(a * a - c * c))


def drawing(fam, which):
    """The drawing's points of POINTS[which] for each curve of the family."""
    c, cx, cy, th, axes = fam
    curves = []
    for a in axes:
        A, B = semiaxes(c, a)
        curves.append(np.array([toworld(cx, cy, th, p * A, q * B) for p, q in POINTS[which]]))
    return curves


def reference(fam, curves):
    c, cx, cy, th, axes = fam
    out = []
    for a, pts in zip(axes, curves):
        A, B = semiaxes(c, a)
        out.append([signeddistance(A, B, *toframe(cx, cy, th, x, y)) for x, y in pts])
    return out


@pytest.mark.parametrize("which", POINTS)
@pytest.mark.parametrize("name", FAMILIES)
def test_distances_agree_with_an_independent_bisection(name, which):
    fam = FAMILIES[name]
    curves = drawing(fam, which)
    got = signed_distances(Family(*fam), curves)
    want = reference(fam, curves)
    assert [len(g) for g in got] == [len(w) for w in want]
    size = max(max(semiaxes(fam[0], a)) for a in fam[4])
    for k, (g, w) in enumerate(zip(got, want)):
        bad = [(i, float(x), y) for i, (x, y) in enumerate(zip(g, w)) if not abs(x - y) <= 1e-11 * size]
        assert not bad, f"curve {k + 1}: (point, got, reference) {bad}"


# Worked by hand, in an unturned frame where a point on an axis stays on
# it: (c, a, frame point, distance). The centre is (2, -1).
HAND = [
    # a = 5, c = 3, so b = 4; the evolute's cusp on the focal axis is
    # a - b^2/a = 1.8 from the centre.
    (3.0, 5.0, (7.0, 0.0), 2.0),            # beyond the vertex on the focal axis
    (3.0, 5.0, (0.0, 10.0), 6.0),           # beyond the minor vertex
    (3.0, 5.0, (0.0, -3.0), -1.0),          # inside, on the minor axis
    (3.0, 5.0, (0.0, 0.0), -4.0),           # the centre: nearest are the minor vertices
    (3.0, 5.0, (4.0, 0.0), -1.0),           # on the focal axis beyond the cusp
    # inside the cusp, 1 from the centre: foot (25/9, 4 sqrt(1 - (5/9)^2))
    (3.0, 5.0, (-1.0, 0.0), -math.hypot(25 / 9 - 1, 4 * math.sqrt(1 - (5 / 9) ** 2))),
    (3.0, 5.0, (0.0, -1e-9), 1e-9 - 4.0),   # next to the centre
    # a = 3, c = 5: b = 4 across the focal axis, the long side; cusp 1.75 across.
    (5.0, 3.0, (0.0, 9.0), 5.0),
    (5.0, 3.0, (-7.0, 0.0), 4.0),
    (5.0, 3.0, (0.0, 0.0), -3.0),
    (5.0, -3.0, (0.0, 1.0), -math.hypot(16 / 7 - 1, 3 * math.sqrt(33) / 7)),
    # a = c: the ellipse is the focal segment, no point is inside it.
    (5.0, 5.0, (3.0, 4.0), 4.0),
    (5.0, 5.0, (-8.0, 4.0), 5.0),
    (5.0, 5.0, (1.0, 0.0), 0.0),
    (5.0, 5.0, (0.0, 0.0), 0.0),
    # a circle of radius 5
    (0.0, 5.0, (6.0, -8.0), 5.0),
    (0.0, 5.0, (0.0, 0.0), -5.0),
    (0.0, 5.0, (-5.0, 0.0), 0.0),
    # a flat ellipse (b = sqrt(0.099999)), next to its centre on the minor axis
    (49.999, 50.0, (0.0, 3e-10), 3e-10 - math.sqrt(0.099999)),
    # a point: a = c = 0
    (0.0, 0.0, (3.0, -4.0), 5.0),
    # a = 0, c = 5: orbilla's foot-point iteration stops at once on pi/2,
    # whose cosine as an extended real is -2.5e-20, so the residual is the
    # distance from the line of the minor axis, negative beside the segment
    # (|q| < 5), positive beyond its ends and on the focal axis (parameter 0).
    (5.0, 0.0, (3.0, 4.0), -3.0),
    (5.0, 0.0, (-0.5, -4.9), -0.5),
    (5.0, 0.0, (-3.0, 7.0), 3.0),
    (5.0, 0.0, (0.5, -12.0), 0.5),
    (5.0, 0.0, (-2.0, 0.0), 2.0),
    (5.0, 0.0, (0.0, 8.0), 0.0),
]


@pytest.mark.parametrize("c, a, point, want", HAND)
def test_hand_worked_distances(c, a, point, want):
    (d,) = signed_distances(Family(c, 2.0, -1.0, 0.0, (a,)), [np.array([(2.0 + point[0], -1.0 + point[1])])])
    assert abs(d[0] - want) <= 1e-12, (d[0], want)


def test_a_positive_rotation_turns_the_focal_axis_clockwise():
    # Turned by 90 degrees clockwise, the focal axis points down: the
    # focal vertex of a = 5, c = 3 lies at (0, -5), 3 below it is outside by 3.
    fam = Family(3.0, 0.0, 0.0, math.pi / 2, (5.0,))
    (d,) = signed_distances(fam, [np.array([(0.0, -8.0), (-7.0, 0.0)])])
    assert np.allclose(d, [3.0, 3.0], atol=1e-12), d


def test_an_empty_curve_has_no_distances_and_no_rows():
    fam = Family(3.0, 0.0, 0.0, 0.0, (5.0, 7.0))
    curves = [np.zeros((0, 2)), np.array([(8.0, 0.0)])]
    got = signed_distances(fam, curves)
    assert [len(g) for g in got] == [0, 1] and abs(got[1][0] - 1.0) < 1e-12
    assert jacobian(fam, curves).shape == (1, 6)


def test_a_count_of_axes_other_than_of_curves_is_refused():
    with pytest.raises(ValueError):
        signed_distances(Family(3.0, 0.0, 0.0, 0.0, (5.0,)), [np.zeros((1, 2)), np.zeros((1, 2))])


def vector(fam):
    return np.array([fam.c, fam.cx, fam.cy, fam.rotation, *fam.a])


def family(x):
    return Family(x[0], x[1], x[2], x[3], tuple(x[4:]))


def scattered(fam, rng, n=40):
    """Points near each curve, at random angles, off both axes (where a
    distance has a kink, or two nearest points)."""
    curves = []
    for a in fam[4]:
        A, B = semiaxes(fam[0], a)
        t = rng.uniform(0.1, math.pi / 2 - 0.1, n) + rng.integers(0, 4, n) * math.pi / 2
        s = 1 + rng.uniform(-0.2, 0.2, n)
        curves.append(np.array([toworld(fam[1], fam[2], fam[3], A * si * math.cos(ti), B * si * math.sin(ti))
                                for ti, si in zip(t, s)]))
    return curves


@pytest.mark.parametrize("name", FAMILIES)
def test_derivatives_agree_with_central_differences(name):
    fam = FAMILIES[name]
    curves = scattered(fam, np.random.default_rng(17))
    x = vector(Family(*fam))
    jac = jacobian(family(x), curves)
    assert jac.shape == (sum(len(p) for p in curves), len(x))
    for j in range(len(x)):
        h = 1e-6 * max(1.0, abs(x[j]))
        up, down = x.copy(), x.copy()
        up[j] += h
        down[j] -= h
        diff = (np.concatenate(signed_distances(family(up), curves))
                - np.concatenate(signed_distances(family(down), curves))) / (2 * h)
        err = np.abs(diff - jac[:, j])
        assert np.all(err <= 1e-6 * (1 + np.abs(diff))), f"parameter {j}: worst {err.max()} at {err.argmax()}"


def test_derivatives_of_a_zero_axis_are_those_of_the_line_it_is_measured_to():
    # The centre and the rotation move the line smoothly; central
    # differences of a in either direction leave the line for a thin
    # ellipse, so its derivative is the thin ellipse's with the residual's
    # sign, worked by hand: d = -(|p| - a sqrt(1 - (q/c)^2)) beside the
    # segment, and 0 beyond its ends, where the line does not move.
    fam = Family(5.0, 2.0, -1.0, 0.4, (0.0,))
    frame = [(3.0, 4.0), (-0.5, -3.0), (-3.0, 7.0), (1.5, -9.0)]
    pts = np.array([toworld(2.0, -1.0, 0.4, p, q) for p, q in frame])
    jac = jacobian(fam, [pts])
    x = vector(fam)
    for j in (1, 2, 3):
        h = 1e-6
        up, down = x.copy(), x.copy()
        up[j] += h
        down[j] -= h
        diff = (signed_distances(family(up), [pts])[0] - signed_distances(family(down), [pts])[0]) / (2 * h)
        assert np.allclose(jac[:, j], diff, atol=1e-6), (j, jac[:, j], diff)
    assert np.allclose(jac[:, 0], 0.0)
    assert np.allclose(jac[:, 4], [math.sqrt(1 - 0.64), math.sqrt(1 - 0.36), 0.0, 0.0]), jac[:, 4]


def test_derivatives_are_finite_where_an_axis_equals_the_focal_distance():
    fam = Family(50.0, 10.0, 10.0, 0.3, (50.0,))
    jac = jacobian(fam, [np.array([(70.0, 10.0), (10.0, 30.0), (40.0, 12.0)])])
    assert np.all(np.isfinite(jac))


# focal distance, semi-major axis, semi-minor axis worked by hand (3-4-5 and
# 5-12-13 triangles; an axis below the focal distance lies across)
MINORS = [(3.0, 5.0, 4.0), (5.0, 13.0, 12.0), (5.0, 4.0, 3.0), (0.0, 7.0, 7.0), (6.0, 6.0, 0.0)]


@pytest.mark.parametrize("scale", [1.0, 1e-200, 1e200])
@pytest.mark.parametrize("c, a, b", MINORS)
def test_semi_minor_axis_in_any_unit(c, a, b, scale):
    """Squared, lengths of 1e200 overflow and of 1e-200 vanish."""
    got = Family(c * scale, 0.0, 0.0, 0.0, (a * scale,)).semi_minor(0)
    assert math.isclose(got, b * scale, rel_tol=1e-15), got
