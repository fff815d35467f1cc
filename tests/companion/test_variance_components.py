"""Each curve's own noise: found on families whose curves differ in noise
up to tenfold, unmoved by blunders, the pooled noise for a curve of a few
points (or its own where plainly louder), and the redundancy of a weighted
fit."""
from dataclasses import replace

import numpy as np
import pytest

import contaminated
import unequal_noise
from orbilla_dxf.model.blunders import refit
from orbilla_dxf.model.family import Family
from orbilla_dxf.model.variance_components import MIN_REDUNDANCY, residuals_at, variance_components


def truth(fam):
    return Family(fam.c, fam.cx, fam.cy, fam.rotation, tuple(fam.axes))


def fitted(fam, curves):
    found = refit(truth(fam), curves)
    assert found is not None
    return found


@pytest.mark.parametrize("seed", [1, 2, 3, 4])
def test_each_curve_gets_its_own_noise(seed):
    fam, noises = unequal_noise.family(seed)
    found = variance_components(fitted(fam, fam.curves), fam.curves)
    ratios = np.array([s / n for s, n in zip(found.sigmas, noises)])
    counts = np.array([len(p) for p in fam.curves])
    own = np.array(found.own)
    assert np.all(own == (counts > MIN_REDUNDANCY + 1))
    # The robust scale of m values varies by about 1/sqrt(1.3 m): 300
    # points give 5 %, so 20 % is four times that.
    assert np.all(np.abs(ratios[counts >= 300] - 1) < 0.2)
    assert np.median(ratios[own]) == pytest.approx(1.0, abs=0.08)
    # A pooled sigma would be off by up to tenfold on some curve.
    assert max(noises) / min(noises) > 3


def test_blunders_do_not_inflate_a_curve_noise():
    # At the family without its blunders (where the iterated point test
    # ends), 8 % of points moved by up to half the axis.
    fam = contaminated.clean(5, curves=3, points=300)
    bad = contaminated.contaminate(fam, 99, share=(0.08, 0.08))
    at = fitted(fam, fam.curves)
    clean = variance_components(at, fam.curves)
    found = variance_components(at, bad.curves)
    for k in range(3):
        assert found.sigmas[k] == pytest.approx(clean.sigmas[k], rel=0.15)
        assert found.sigmas[k] == pytest.approx(fam.noise, rel=0.2)
    # The plain RMS is what the blunders wreck.
    assert np.sqrt(np.mean(np.concatenate(residuals_at(at, bad.curves).residuals) ** 2)) > 5 * fam.noise


def _with_short_curve(loudness, points):
    """A clean family of three curves of 200 points and a fourth of `points`
    points of the same family, `loudness` times as noisy."""
    fam = contaminated.clean(8, curves=3, points=200)
    rng = np.random.default_rng(2)
    a = 1.3 * fam.axes[-1]
    short = contaminated.arc(rng, replace(fam, noise=loudness * fam.noise), a, points, np.pi)
    fam.axes.append(a)
    fam.curves.append(short)
    return fam


@pytest.mark.parametrize("loudness, points, want", [
    (1.0, 1, "pooled"),      # one point fixes its own axis: nothing to say
    (0.1, 5, "pooled"),      # a quiet short curve cannot show it is quiet
    (30.0, 5, "louder"),     # but a loud one can show it is loud
    (3.0, 60, "own"),
])
def test_a_curve_of_few_points_takes_the_pooled_noise_unless_louder(loudness, points, want):
    fam = _with_short_curve(loudness, points)
    found = variance_components(fitted(fam, fam.curves), fam.curves)
    assert found.own[3] == (want == "own")
    assert found.pooled == pytest.approx(fam.noise, rel=0.15)
    if want == "pooled":
        assert found.sigmas[3] == found.pooled
    else:
        assert found.sigmas[3] == pytest.approx(loudness * fam.noise, rel=0.5 if want == "louder" else 0.25)


def test_weighted_redundancy_gives_a_drowned_curve_only_its_axis():
    # A curve weighted a million times less than the others fixes nothing
    # the others share: of its points' redundancy only its own axis is
    # taken, n - 1. All the shares add up to points less parameters.
    fam = contaminated.clean(9, curves=3, points=40)
    fit = fitted(fam, fam.curves)
    sigmas = [fam.noise, fam.noise * 1e6, fam.noise]
    at = residuals_at(fit, fam.curves, sigmas=sigmas)
    shares = [float(np.sum(r)) for r in at.redundancy]
    assert shares[1] == pytest.approx(39.0, abs=1e-4)
    assert sum(shares) == pytest.approx(120 - 7, abs=1e-9)
    plain = residuals_at(fit, fam.curves)
    assert float(np.sum(plain.redundancy[1])) < 39.0 - 0.5
    found = variance_components(fit, fam.curves, sigmas=sigmas)
    assert found.per_point([40, 40, 40]).tolist() == [found.sigmas[0]] * 40 + [found.sigmas[1]] * 40 + \
        [found.sigmas[2]] * 40
