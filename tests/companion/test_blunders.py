"""The test of every point: its robust noise, the redundancy numbers, the
iterated w-test on small fixtures, and the shares over generated families
(printed; run with -s to see them): clean families without a suspect,
blunders found."""
import math
import os
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pytest

import contaminated
from orbilla_dxf.model.family import Family, jacobian
from orbilla_dxf.model.uncertainty import uncertainty
from orbilla_dxf.model.variance_components import redundancy, robust_scale
from orbilla_dxf.model.blunders import SIGNIFICANCE, critical_value, find_blunders, point_test, refit

FAMILIES = 200
WORKERS = min(6, os.cpu_count() or 1)


def truth(fam):
    return Family(fam.c, fam.cx, fam.cy, fam.rotation, tuple(fam.axes))


def fitted(fam, curves):
    """The least-squares family of `curves` from the one that drew them, as
    orbilla finds it."""
    found = refit(truth(fam), curves)
    assert found is not None
    return found


@pytest.mark.parametrize("outliers, tolerance", [(0.0, 0.05), (0.1, 0.08), (0.3, 0.35)])
def test_robust_scale_sees_the_noise_through_outliers(outliers, tolerance):
    rng = np.random.default_rng(4)
    values = rng.normal(0, 2.0, 5000)
    bad = rng.random(values.size) < outliers
    values[bad] = rng.choice([-1, 1], bad.sum()) * rng.uniform(50, 500, bad.sum())
    assert robust_scale(values) == pytest.approx(2.0, rel=tolerance)
    # The plain RMS is what the outliers wreck.
    if outliers:
        assert math.sqrt(np.mean(values ** 2)) > 10


@pytest.mark.parametrize("values", [[], [0.0, 0.0, 0.0]])
def test_robust_scale_of_nothing_is_zero(values):
    assert robust_scale(values) == 0.0


def test_redundancy_of_a_straight_line_fit_is_one_minus_its_leverage():
    # h_i = 1/n + (x_i - mean)^2 / Sxx for the line y = p + q x.
    x = np.array([0.0, 1.0, 2.0, 3.0, 10.0])
    want = 1 - (1 / len(x) + (x - x.mean()) ** 2 / np.sum((x - x.mean()) ** 2))
    np.testing.assert_allclose(redundancy(np.column_stack([np.ones_like(x), 1e6 * x])), want, rtol=1e-12)


def test_redundancy_of_a_family_sums_to_its_degrees_of_freedom():
    fam = contaminated.clean(3, curves=3, points=40)
    curves = fam.curves + [np.array([[fam.cx + 3 * fam.axes[-1], fam.cy]])]
    fit = Family(fam.c, fam.cx, fam.cy, fam.rotation, (*fam.axes, 3 * fam.axes[-1]))
    red = redundancy(jacobian(fit, curves))
    assert red.sum() == pytest.approx(3 * 40 + 1 - 8, abs=1e-9)
    # A curve of one point fixes its own axis: that point has nothing to test.
    assert red[-1] == pytest.approx(0.0, abs=1e-9)
    test = point_test(fit, curves)
    assert test.statistics[3][0] == 0.0 and not test.flagged(3)[0]


@pytest.mark.parametrize("significance, dof, want", [
    (0.001, math.inf, 3.2905),      # two-sided points of the normal, from tables
    (0.05, math.inf, 1.9600),
    (0.05, 10, 2.2281),             # and of Student's t, for a noise of 10 degrees of freedom
    (0.001, 30, 3.6460),
])
def test_critical_value_of_one_point(significance, dof, want):
    assert critical_value(significance, 1, dof) == pytest.approx(want, abs=1e-4)


@pytest.mark.parametrize("points", [2, 600, 60000])
def test_critical_value_splits_the_significance_over_the_points(points):
    # Each point's two-sided tail, P(|Z| > z) = erfc(z / sqrt 2), is the
    # significance over the points.
    z = critical_value(SIGNIFICANCE, points)
    assert math.erfc(z / math.sqrt(2)) == pytest.approx(SIGNIFICANCE / points, rel=1e-9)


@pytest.mark.parametrize("move", [-25.0, 40.0])
def test_one_blunder_is_named_with_its_curve_index_position_and_residual(move):
    fam = contaminated.clean(11, curves=2, points=60)
    curves = [p.copy() for p in fam.curves]
    # Along the ellipse's normal near point 17 of curve 2 by `move` noises.
    centre = np.array([fam.cx, fam.cy])
    radial = (curves[1][17] - centre) / np.linalg.norm(curves[1][17] - centre)
    curves[1][17] += move * fam.noise * radial
    found = find_blunders(fitted(fam, curves), curves)
    assert [(s.curve, s.index) for s in found.suspects] == [(1, 17)]
    s = found.suspects[0]
    assert (s.x, s.y) == (curves[1][17, 0], curves[1][17, 1])
    assert np.sign(s.residual) == np.sign(s.statistic) == np.sign(move)
    assert s.round == 1 and abs(s.statistic) > critical_value(SIGNIFICANCE, 120)
    assert abs(s.residual) > 0.5 * abs(move) * fam.noise
    # The noise of the last round is the points' own, the blunder set aside.
    assert found.last.sigma == pytest.approx(fam.noise, rel=0.15)


def test_a_point_off_by_three_noises_is_not_suspect():
    fam = contaminated.clean(12, curves=2, points=60)
    curves = [p.copy() for p in fam.curves]
    centre = np.array([fam.cx, fam.cy])
    curves[0][5] += 3 * fam.noise * (curves[0][5] - centre) / np.linalg.norm(curves[0][5] - centre)
    assert find_blunders(fitted(fam, curves), curves).suspects == []


def test_blunders_that_mask_each_other_are_found_in_later_rounds():
    # A tenth of the points moved by 6 to 10 noises: the fit leans towards
    # them and the first round misses some.
    fam = contaminated.clean(21, curves=3, points=200)
    rng = np.random.default_rng(5)
    curves, moved = [], []
    for pts in fam.curves:
        which = rng.choice(len(pts), 20, replace=False)
        pts = pts.copy()
        centre = np.array([fam.cx, fam.cy])
        radial = (pts[which] - centre) / np.linalg.norm(pts[which] - centre, axis=1)[:, None]
        pts[which] += rng.uniform(15, 25, (20, 1)) * fam.noise * radial
        curves.append(pts)
        moved.append(set(which))
    found = find_blunders(fitted(fam, curves), curves)
    assert found.rounds > 1
    got = [set(s.index for s in found.suspects if s.curve == k) for k in range(3)]
    assert all(g == m for g, m in zip(got, moved))


def parameters(fam):
    return np.array([fam.c, fam.cx, fam.cy, fam.rotation, *fam.a])


def _shares(seed):
    """For one seed: suspects in the clean family; blunders found, blunders
    beyond 5 noises, good points set aside in the contaminated one; the
    largest error of a parameter, in standard errors of the clean fit, of
    the contaminated least-squares fit and of the fit without the suspects."""
    fam = contaminated.clean(seed)
    reference = fitted(fam, fam.curves)
    errors = uncertainty(reference, fam.curves).standard_errors
    clean = len(find_blunders(reference, fam.curves).suspects)
    bad = contaminated.contaminate(fam, seed + 10 ** 6)
    contaminated_fit = fitted(fam, bad.curves)
    found = find_blunders(contaminated_fit, bad.curves)
    hits = big = wrong = 0
    for k, kept in enumerate(found.kept):
        large = bad.blunders[k][np.abs(bad.offsets[k]) > 5 * fam.noise]
        big += len(large)
        hits += int(np.count_nonzero(~kept[large]))
        good = np.ones(len(kept), dtype=bool)
        good[bad.blunders[k]] = False
        wrong += int(np.count_nonzero(~kept[good]))
    worst = [float(np.max(np.abs(parameters(f) - parameters(reference)) / errors))
             for f in (contaminated_fit, found.family)]
    return clean, hits, big, wrong, *worst


def test_shares_over_generated_families():
    with ProcessPoolExecutor(WORKERS) as pool:
        rows = np.array(list(pool.map(_shares, range(FAMILIES))))
    unflagged = float(np.mean(rows[:, 0] == 0))
    found = rows[:, 1].sum() / rows[:, 2].sum()
    print(f"\nclean families without a suspect at {SIGNIFICANCE:.1%}: {unflagged:.1%} of {FAMILIES}; "
          f"blunders beyond 5 noises found: {found:.2%} of {int(rows[:, 2].sum())}; "
          f"good points set aside: {int(rows[:, 3].sum())} of {FAMILIES * 600 - int(rows[:, 2].sum())}; "
          f"worst parameter in standard errors, median: {np.median(rows[:, 4]):.2f} contaminated, "
          f"{np.median(rows[:, 5]):.2f} without the suspects, within 2: {np.mean(rows[:, 5] <= 2):.1%}")
    assert unflagged >= 0.99
    assert found >= 0.95
    assert np.mean(rows[:, 5] <= 2) >= 0.95
