"""The check of a run's end and the polish, without orbilla: the proper form
of a curve on the mirror branch, how a search ended as read from its
report's numbers, the gradient in standard errors and the curvature
against the harness's own distance, and the polish against an independent
least-squares optimum."""
import math

import numpy as np
import pytest

from eccentric import proper_optimum
from ellipse_model import onellipse, signeddistance, toframe
from families import sqm
from orbilla_dxf.model.determination import START_OFFSET
from orbilla_dxf.model.family import Family
from orbilla_dxf.model.optimum import GRADIENT_LIMIT, check_optimum, search_end
from orbilla_dxf.model.polish import polish, proper_form
from orbilla_dxf.model.uncertainty import uncertainty
from orbilla_dxf.model.verdict import verdict


def points(family, rng, n=60, noise=0.05, span=2 * math.pi):
    """n points of each curve of a proper family, with Gaussian noise."""
    out = []
    for a in family.a:
        b = math.sqrt(a * a - family.c ** 2)
        t = rng.uniform(0, span, n)
        pts = [onellipse(family.cx, family.cy, family.rotation, a, b, s) for s in t]
        out.append(np.array(pts) + rng.normal(0, noise, (n, 2)))
    return out


def values(f):
    return np.array([f.c, f.cx, f.cy, f.rotation, *f.a])


def family_of(x):
    return Family(x[0], x[1], x[2], x[3], tuple(x[4:]))


def independent_optimum(truth, curves):
    """The optimum from the truth by the harness's own fit (eccentric.py)."""
    return proper_optimum(truth.c, truth.cx, truth.cy, truth.rotation, truth.a, curves)


# The mirror branch: axis a along the focal axis and b = sqrt(c² - a²)
# across. Worked by hand: a 10, c 12 gives b = sqrt(44) < a, the proper
# c' = sqrt(200 - 144) = sqrt(56); a 10, c 16 gives b = sqrt(156) > a, so
# the long axis lies across: rotation + 90°, a' = sqrt(156), c' =
# sqrt(156 - 100) = sqrt(56).
MIRRORS = [(10.0, 12.0, math.sqrt(56.0), 10.0, 0.0),
           (10.0, 16.0, math.sqrt(56.0), math.sqrt(156.0), 90.0)]


@pytest.mark.parametrize("a, c, proper_c, proper_a, turn", MIRRORS)
def test_a_curve_on_the_mirror_branch_has_a_proper_form_of_the_same_ellipse(a, c, proper_c, proper_a, turn):
    mirror = Family(c, 3.0, -2.0, 0.3, (a,))
    proper = proper_form(mirror)
    assert proper.c == pytest.approx(proper_c, rel=1e-14) and proper.a[0] == pytest.approx(proper_a, rel=1e-14)
    assert proper.rotation == pytest.approx(0.3 + math.radians(turn), rel=1e-14)
    assert proper.a[0] > proper.c
    # The same points are equally far from both, by the harness's distance.
    rng = np.random.default_rng(3)
    b_mirror = math.sqrt(c * c - a * a)
    b_proper = math.sqrt(proper.a[0] ** 2 - proper.c ** 2)
    for x, y in rng.uniform(-25, 25, (40, 2)):
        d_mirror = signeddistance(a, b_mirror, *toframe(3.0, -2.0, 0.3, x, y))
        d_proper = signeddistance(proper.a[0], b_proper, *toframe(3.0, -2.0, proper.rotation, x, y))
        assert d_proper == pytest.approx(d_mirror, abs=1e-12)


def test_the_proper_form_of_several_curves_puts_c_below_the_smallest_axis():
    f = proper_form(Family(120.0, 0.0, 0.0, 0.0, (100.0, 150.0)))
    assert f.a == (100.0, 150.0) and 0 < f.c < 100.0
    kept = Family(50.0, 1.0, 2.0, 0.1, (100.0, 150.0))
    assert proper_form(kept) == kept


START = {"c": 10.0, "cx": 1.0, "cy": 2.0, "rotation_deg_cw": 30.0, "a": [20.0]}
FIRST = [10.0 + START_OFFSET, 1.0 + START_OFFSET, 2.0 + START_OFFSET,
         math.degrees(math.radians(30.0) + START_OFFSET), 20.0 + START_OFFSET]
MOVED = [9.5, 1.1, 2.2, 31.0, 20.3]
# final RMS, final values, progress blocks' RMS, the RMS of the first
# evaluation, orbilla's warnings, the end read.
ENDS = [
    ("settled a little below the last block", 0.5, MOVED, [0.9, 0.6, 0.5000000003], 1.0, None, "settled"),
    ("settled without blocks", 0.5, MOVED, [], 1.0, None, "settled"),
    ("put back below every block", 0.5, MOVED, [0.9, 0.6, 0.52], 0.7, None, "put_back"),
    ("put back on the first evaluation", 0.7, [round(v, 9) for v in FIRST], [], 0.7, None, "put_back"),
    ("the first evaluation's RMS at other values", 0.7, MOVED, [], 0.7, None, "settled"),
    ("the cap of 1000 blocks", 0.5, MOVED, [0.5] * 1000, 1.0, None, "capped"),
    ("the cap, still falling below every block", 0.5, MOVED, [0.6] * 1000, 1.0, None, "capped"),
    ("the cap, put back on the first evaluation", 0.7, [round(v, 9) for v in FIRST], [0.8] * 1000, 0.7, None,
     "put_back"),
    ("put back, known from the warnings", 0.5, MOVED, [0.5], 1.0,
     ["la ricerca e' finita con uno scarto (0.6) maggiore di quello da cui e' partita (0.55): ..."], "put_back"),
    ("stopped at a range guard", 0.5, MOVED, [0.5], 1.0,
     ["la ricerca si e' fermata sul parametro 5 (a1): il suo passo uscirebbe ..."], "stopped"),
]


@pytest.mark.parametrize("name, final, values_, blocks, first, warnings, end", ENDS, ids=[e[0] for e in ENDS])
def test_how_the_search_ended_is_read_from_the_report(name, final, values_, blocks, first, warnings, end):
    assert search_end(final, values_, blocks, START, first, warnings) == end


@pytest.fixture(scope="module")
def pair():
    """Two curves of a moderately eccentric family, and their optimum."""
    truth = Family(60.0, 10.0, -5.0, 0.4, (80.0, 120.0))
    curves = points(truth, np.random.default_rng(7))
    x, rms = independent_optimum(truth, curves)
    return truth, curves, x, rms


def test_the_optimum_is_verified(pair):
    _, curves, x, _ = pair
    check = check_optimum(family_of(x), curves, "settled")
    assert check.verified, check.reasons
    assert np.max(np.abs(check.gradient)) < 1e-3 and check.scaled_by == "standard_errors"


@pytest.mark.parametrize("end, reason", [("put_back", "search_put_back"), ("capped", "search_capped")])
def test_an_end_other_than_settling_is_no_verified_optimum(pair, end, reason):
    _, curves, x, _ = pair
    assert check_optimum(family_of(x), curves, end).reasons == [reason]


@pytest.mark.parametrize("index", [1, 3, 4])
def test_the_gradient_is_in_standard_errors(pair, index):
    # Off the optimum by one standard error of one parameter: the gradient
    # of the sum of squares by central differences of the harness's RMS,
    # times each parameter's error there over sigma², gives the same
    # figures.
    _, curves, x, _ = pair
    se = uncertainty(family_of(x), curves).standard_errors
    off = x.copy()
    off[index] += se[index]
    check = check_optimum(family_of(off), curves, "settled")
    se = uncertainty(family_of(off), curves).standard_errors
    n = sum(len(p) for p in curves)
    sigma2 = n * sqm(off, curves) ** 2 / (n - len(x))
    for j in range(len(x)):
        h = 1e-3 * se[j]
        up, down = off.copy(), off.copy()
        up[j] += h
        down[j] -= h
        grad = n * (sqm(up, curves) ** 2 - sqm(down, curves) ** 2) / (2 * h) / 2
        assert check.gradient[j] == pytest.approx(grad * se[j] / sigma2, abs=1e-3)
    assert abs(check.gradient[index]) > GRADIENT_LIMIT and "gradient" in check.reasons


def test_a_circle_fitted_to_an_eccentric_curve_is_no_minimum_in_c():
    # c enters through c²: at c next to 0 the sum of squares has no slope in
    # c, but it falls away on both sides for an eccentric curve.
    truth = Family(60.0, 0.0, 0.0, 0.2, (100.0,))
    curves = points(truth, np.random.default_rng(5), n=80, noise=0.01)
    radius = float(np.mean(np.hypot(curves[0][:, 0], curves[0][:, 1])))
    check = check_optimum(Family(1e-3, 0.0, 0.0, 0.2, (radius,)), curves, "settled")
    assert not check.curvature_positive and "curvature" in check.reasons


def test_the_mirror_optimum_is_an_optimum_on_the_wrong_branch():
    truth = Family(90.0, 4.0, 3.0, -0.7, (100.0,))
    curves = points(truth, np.random.default_rng(11), n=50, noise=0.1)
    x, rms = independent_optimum(truth, curves)
    mirror = Family(math.sqrt(2 * x[4] ** 2 - x[0] ** 2), x[1], x[2], x[3], (x[4],))
    check = check_optimum(mirror, curves, "settled")
    assert check.reasons == ["axis_not_above_focus"] and not check.proper_branch
    # The polish brings it back to the proper branch's optimum.
    polished = polish(mirror, curves)
    assert polished.rms <= rms * (1 + 1e-12)
    assert np.allclose(values(polished.family), x, rtol=0, atol=1e-6)


# Starts of the polish: a few errors off, c above the thin inner curve's
# axis (the worse minima a search falls into), and a short arc.
POLISHES = [
    ("off the optimum", Family(60.0, 10.0, -5.0, 0.4, (80.0, 120.0)), 2 * math.pi,
     lambda x: Family(x[0] + 3, x[1] - 2, x[2] + 2, x[3] + 0.05, (x[4] + 2, x[5] - 3))),
    ("c above a thin inner axis", Family(92.0, -40.0, 30.0, 1.1, (100.0, 160.0, 250.0)), 2 * math.pi,
     lambda x: Family(x[4] * 1.05, x[1], x[2], x[3], tuple(x[4:]))),
    ("a short arc", Family(45.0, 0.0, 0.0, -0.3, (50.0,)), math.radians(100),
     lambda x: Family(x[0] * 0.9, x[1] + 1, x[2] - 1, x[3], (x[4] * 1.02,))),
]


@pytest.mark.parametrize("name, truth, span, start", POLISHES, ids=[p[0] for p in POLISHES])
def test_the_polish_reaches_the_optimum_on_the_proper_branch(name, truth, span, start):
    curves = points(truth, np.random.default_rng(2), n=40, noise=0.2, span=span)
    x, rms = independent_optimum(truth, curves)
    polished = polish(start(x), curves, truth)
    assert all(a > polished.family.c for a in polished.family.a) and not polished.on_bound
    assert polished.rms == pytest.approx(rms, rel=1e-9)
    se = uncertainty(family_of(x), curves).standard_errors
    assert np.all(np.abs(values(polished.family) - x) <= 1e-4 * se)


def test_orbilla_s_values_stay_where_the_polish_confirms_them(pair):
    # A capped search at the optimum is not verified, but the polish finds
    # nothing better: the values stay orbilla's. Off by a few errors, the
    # polish's are the result.
    _, curves, x, _ = pair
    at = verdict(family_of(x), curves, "capped")
    assert at.polished is not None and not at.companion
    assert at.document()["polished"]["excess"] == pytest.approx(0.0, abs=1e-9)
    se = uncertainty(family_of(x), curves).standard_errors
    off = verdict(family_of(x + 3 * se), curves, "settled")
    assert off.companion and off.polished.rms < off.orbilla_rms
