"""The standard errors of a fit and when they are given.

Reference: the same linear estimate computed here another way, from the
harness's own signed distance (ellipse_model.signeddistance, a bisection) and
central differences of it, with the covariance by a plain inverse of
J^T J. A central difference with a step of 1e-6 of the parameter's size
is accurate to about 1e-9 relative here, so errors agree within 1e-6
relative and correlations within 1e-6."""
import math
import random
import warnings

import numpy as np
import pytest

from orbilla_dxf.model.family import Family
from orbilla_dxf.model.uncertainty import MAX_CONDITION, uncertainty
from ellipse_model import ellipse, signeddistance, toframe


def family(c, cx, cy, deg, axes):
    return Family(c=c, cx=cx, cy=cy, rotation=math.radians(deg), a=tuple(axes))


def noisy(c, cx, cy, deg, counts, axes, noise=0.05, seed=7, span=2 * math.pi):
    rng = random.Random(seed)
    return [np.array(ellipse((c, cx, cy, deg), a, n, rng, noise, span=span)).reshape(-1, 2)
            for a, n in zip(axes, counts)]


def distances(p, curves):
    c, cx, cy, th = p[:4]
    out = []
    for a, pts in zip(p[4:], curves):
        b = math.sqrt(abs(a * a - c * c))
        out += [signeddistance(abs(a), b, *toframe(cx, cy, th, x, y)) for x, y in pts]
    return np.array(out)


def differences(fam, curves):
    """The residuals and their Jacobian by central differences."""
    p = np.array([fam.c, fam.cx, fam.cy, fam.rotation, *fam.a])
    r = distances(p, curves)
    jac = np.empty((len(r), len(p)))
    for j in range(len(p)):
        h = 1e-6 * (max(abs(p[j]), 1.0) if j != 3 else 1.0)
        up, down = p.copy(), p.copy()
        up[j] += h
        down[j] -= h
        jac[:, j] = (distances(up, curves) - distances(down, curves)) / (2 * h)
    return r, jac


def reference(fam, curves):
    r, jac = differences(fam, curves)
    cov = r @ r / (len(r) - jac.shape[1]) * np.linalg.inv(jac.T @ jac)
    se = np.sqrt(np.diag(cov))
    return se, cov / np.outer(se, se)


# c, centre, rotation (degrees), points per curve, axes, arc of each curve
DETERMINED = {
    "two full curves": (30.0, 120.0, 85.0, 25.0, (12, 15), (50.0, 70.0), 2 * math.pi),
    "one short arc": (20.0, -5.0, 3.0, -60.0, (25,), (45.0,), 1.5),
    "three curves, far from the origin": (12.0, 25000.0, -8000.0, 170.0, (10, 10, 10), (30.0, 36.0, 44.0),
                                          2 * math.pi),
}


@pytest.mark.parametrize("case", DETERMINED.values(), ids=DETERMINED.keys())
def test_errors_and_correlation_match_an_independent_linearisation(case):
    c, cx, cy, deg, counts, axes, span = case
    curves = noisy(c, cx, cy, deg, counts, axes, span=span)
    fam = family(c, cx, cy, deg, axes)
    got = uncertainty(fam, curves)
    se, corr = reference(fam, curves)
    assert got.well_determined and got.degrees_of_freedom == sum(counts) - 4 - len(axes)
    assert got.standard_errors == pytest.approx(se, rel=1e-6)
    assert got.correlation == pytest.approx(corr, abs=1e-6)


@pytest.mark.parametrize("sigmas", [(0.05, 0.05), (0.01, 0.1), (0.2, 0.02)])
def test_each_curves_noise_gives_the_sandwich_and_the_weighted_covariance(sigmas):
    """The covariance of the unweighted fit with each curve's noise,
    (J^T J)^-1 J^T diag(sigma_i^2) J (J^T J)^-1, and of the fit weighted by
    1/sigma_k^2, (J^T W J)^-1, against plain inverses of the differences'
    Jacobian; for one noise on every curve both are sigma^2 (J^T J)^-1."""
    c, cx, cy, deg, counts, axes, span = DETERMINED["two full curves"]
    curves = noisy(c, cx, cy, deg, counts, axes, span=span)
    fam = family(c, cx, cy, deg, axes)
    _, jac = differences(fam, curves)
    noise = np.repeat(sigmas, counts)
    bread = np.linalg.inv(jac.T @ jac)
    sandwich = bread @ jac.T @ np.diag(noise ** 2) @ jac @ bread
    weighted = np.linalg.inv(jac.T @ (jac / noise[:, None] ** 2))
    for got, want in ((uncertainty(fam, curves, sigmas=sigmas), sandwich),
                      (uncertainty(fam, curves, sigmas=sigmas, weighted=True), weighted)):
        se = np.sqrt(np.diag(want))
        assert got.well_determined
        assert got.standard_errors == pytest.approx(se, rel=1e-6)
        assert got.correlation == pytest.approx(want / np.outer(se, se), abs=1e-6)
    if sigmas[0] == sigmas[1]:
        assert np.sqrt(np.diag(weighted)) == pytest.approx(np.sqrt(np.diag(sandwich)), rel=1e-9)


def test_condition_is_the_same_in_any_unit():
    """A drawing in millimetres instead of metres: lengths' errors scale with
    it, the rotation's and the condition number do not."""
    curves = noisy(3.0, 12.0, 8.5, 25.0, (12, 15), (5.0, 7.0), noise=0.005)
    small = uncertainty(family(3.0, 12.0, 8.5, 25.0, (5.0, 7.0)), curves)
    large = uncertainty(family(3000.0, 12000.0, 8500.0, 25.0, (5000.0, 7000.0)), [1000 * p for p in curves])
    assert large.condition == pytest.approx(small.condition, rel=1e-6)
    scale = np.array([1000, 1000, 1000, 1, 1000, 1000])
    assert large.standard_errors == pytest.approx(small.standard_errors * scale, rel=1e-6)


def circle(n, r, seed=3):
    rng = random.Random(seed)
    return np.array([(r * math.cos(t) + rng.gauss(0, 0.05), r * math.sin(t) + rng.gauss(0, 0.05))
                     for t in (2 * math.pi * i / n for i in range(n))])


# family, curves, singular (no finite condition number)
UNDETERMINED = {
    "fewer points than parameters": (family(8.0, 0.0, 0.0, 0.0, (10.0,)), [circle(4, 10.0)], False),
    "as many points as parameters": (family(8.0, 0.0, 0.0, 0.0, (10.0,)), [circle(5, 10.0)], False),
    "a circle: focal distance and rotation move nothing": (family(0.0, 0.0, 0.0, 10.0, (10.0,)),
                                                           [circle(50, 10.0)], True),
    "a near-circle": (family(1e-4, 0.0, 0.0, 10.0, (10.0,)), [circle(50, 10.0)], False),
    "a curve without points": (family(8.0, 0.0, 0.0, 0.0, (10.0, 12.0)), [circle(50, 10.0), np.zeros((0, 2))],
                               True),
}


@pytest.mark.parametrize("fam, curves, singular", UNDETERMINED.values(), ids=UNDETERMINED.keys())
def test_no_errors_where_they_would_mean_nothing(fam, curves, singular):
    got = uncertainty(fam, curves)
    assert not got.well_determined and got.standard_errors is None and got.correlation is None
    assert math.isinf(got.condition) == singular
    assert got.degrees_of_freedom == sum(len(p) for p in curves) - 4 - len(fam.a)
    if not singular and got.degrees_of_freedom > 0:
        assert got.condition > MAX_CONDITION


@pytest.mark.parametrize("scale", [1e-160, 1e160])
def test_errors_in_any_unit(scale):
    """The same fit in a unit `scale` times smaller: the lengths' errors
    `scale` times as large, the rotation's and the correlation the same,
    without a squared length overflowing or vanishing on the way."""
    c, cx, cy, deg, counts, axes, span = DETERMINED["two full curves"]
    curves = noisy(c, cx, cy, deg, counts, axes, span=span)
    one = uncertainty(family(c, cx, cy, deg, axes), curves)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = uncertainty(family(c * scale, cx * scale, cy * scale, deg, [a * scale for a in axes]),
                          [p * scale for p in curves])
    assert got.well_determined and math.isclose(got.condition, one.condition, rel_tol=1e-9), got
    lengths = np.array([scale] * 3 + [1.0] + [scale] * len(axes))
    assert np.allclose(got.standard_errors / lengths, one.standard_errors, rtol=1e-9, atol=0), \
        (got.standard_errors, one.standard_errors)
    assert np.allclose(got.correlation, one.correlation, rtol=0, atol=1e-9)
