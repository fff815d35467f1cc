"""Monte Carlo check of the standard errors esporta gives and of the
parameters it lists as undetermined.

Families: near-circles (c/a 0.005 to 0.05, with a true circle), ordinary
families and very eccentric ones (c/a 0.90 to 0.99), one or two curves of
whole or partial arcs with Gaussian noise. Each realisation is fitted to
its least-squares optimum independently of orbilla and of the companion's
estimator (scipy's least_squares on the family's signed distances, started
from the family drawn), and the uncertainty and the determination of the
export are worked out there. A parameter's 95 % interval holds the truth
when |fitted - true| <= 1.96 standard errors (the rotation folded to a
half turn, which maps a family to itself).

What must hold, per family and parameter, over the realisations whose
export gives standard errors at all:

- where the parameter is not listed under `undetermined` in at least 90 %
  of them, its coverage over those is at least 0.90 less twice the
  binomial spread of a coverage of 0.95 over their number (0.015 for 200),
  and at most 0.995: its error can be trusted, neither too small (the
  near-circle rotation's, 2.3 times too small, gave 0.53) nor much too
  large (twice too large gives 0.9999);
- where the true family is an ordinary or eccentric one, nothing is listed
  in more than 10 % of them: the rule must not throw away good errors.

Between the two (the rule lists the parameter in 10 % to 90 %: near-circles
where c is two to six of its standard errors) the coverage of the
realisations left unlisted is printed, not asserted: those are selected by
their own fitted c, and their c is too large more often than not. The
coverage and the listed share are printed for every family and parameter.

Fixed seeds; the realisations run on a pool of processes."""
import math
import os
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pytest

from families import arco
from orbilla_dxf.model.determination import determine, parameter_names
from orbilla_dxf.model.family import Family, signed_distances
from orbilla_dxf.model.uncertainty import uncertainty

REALISATIONS = 200
CENTRE, ROTATION = (10.0, -20.0), 0.4
# name, c/a of the first curve, axes, points per curve, noise per
# coordinate, arc in degrees, whether the rule may list a parameter
FAMILIES = [
    ("circle", 0.0, (50.0,), 100, 0.05, 360, True),
    ("near-circle 0.005", 0.005, (50.0,), 100, 0.05, 360, True),
    ("near-circle 0.01", 0.01, (50.0,), 100, 0.05, 360, True),
    ("near-circle 0.02, two curves", 0.02, (50.0, 70.0), 60, 0.05, 360, True),
    ("near-circle 0.033", 0.033, (50.0,), 100, 0.05, 360, True),
    ("near-circle 0.05, two arcs", 0.05, (50.0, 80.0), 60, 0.05, 270, True),
    ("ordinary 0.3, two arcs", 0.3, (50.0, 70.0), 40, 0.05, 200, False),
    ("ordinary 0.6", 0.6, (50.0,), 60, 0.05, 360, False),
    ("eccentric 0.90, two curves", 0.90, (100.0, 130.0), 60, 0.05, 360, False),
    ("eccentric 0.95", 0.95, (100.0,), 80, 0.05, 360, False),
    ("eccentric 0.99, two arcs", 0.99, (100.0, 120.0), 60, 0.05, 300, False),
]


def realisation(job):
    """One noisy drawing of a family, fitted: None when the fit is refused
    as a whole, else (names listed, |fitted - true| / standard error)."""
    from scipy.optimize import least_squares

    index, seed = job
    _, ratio, axes, n, noise, span, _ = FAMILIES[index]
    rng = np.random.default_rng(seed)
    c = ratio * axes[0]
    curves = [arco(rng, c, *CENTRE, ROTATION, a, n, math.radians(span), noise / a, False) for a in axes]
    truth = np.array([c, *CENTRE, ROTATION, *axes])

    def family(x):
        return Family(x[0], x[1], x[2], x[3], tuple(x[4:]))

    # From a near-circle's true c of 0 the derivatives in c vanish: start
    # a little off it.
    x0 = truth.copy()
    x0[0] += 1e-3
    fit = least_squares(lambda x: np.concatenate(signed_distances(family(x), curves)), x0, method="trf",
                        xtol=1e-12, ftol=1e-12, gtol=1e-12, x_scale="jac")
    x = fit.x.copy()
    x[0] = abs(x[0])
    fitted = family(x)
    unc = uncertainty(fitted, curves)
    start = {"c": c, "cx": CENTRE[0], "cy": CENTRE[1], "rotation_deg_cw": math.degrees(ROTATION), "a": list(axes)}
    det = determine(fitted, start, curves, unc)
    if unc.standard_errors is None or not det.errors_hold:
        return None
    d = x - truth
    d[3] = (d[3] + math.pi / 2) % math.pi - math.pi / 2
    return det.undetermined, np.abs(d) / unc.standard_errors


@pytest.fixture(scope="module")
def results():
    jobs = [(i, 7000 * i + s) for i in range(len(FAMILIES)) for s in range(REALISATIONS)]
    with ProcessPoolExecutor(max_workers=min(15, os.cpu_count() or 1)) as pool:
        done = list(pool.map(realisation, jobs, chunksize=8))
    by = {}
    for (i, _), r in zip(jobs, done):
        by.setdefault(i, []).append(r)
    return by


def coverage_table(results):
    """family -> parameter -> (share listed, coverage where not listed)."""
    table = {}
    for i, runs in results.items():
        name, _, axes = FAMILIES[i][:3]
        kept = [r for r in runs if r is not None]
        table[name] = {}
        for j, p in enumerate(parameter_names(len(axes))):
            free = [z[j] for listed, z in kept if p not in listed]
            share = 1 - len(free) / len(kept) if kept else 1.0
            table[name][p] = (share, float(np.mean([z <= 1.96 for z in free])) if free else math.nan)
    return table


def test_coverage_of_the_errors_that_are_given(results):
    table = coverage_table(results)
    names = [f[0] for f in FAMILIES]
    bad = []
    for name, row in table.items():
        print(f"{name:30} " + "  ".join(f"{p} {cov:.2f} ({100 * share:.0f} % listed)" for p, (share, cov) in
                                        row.items()))
        for p, (share, cov) in row.items():
            free = round((1 - share) * len([r for r in results[names.index(name)] if r is not None]))
            if share <= 0.1 and not 0.90 - 2 * math.sqrt(0.95 * 0.05 / free) <= cov <= 0.995:
                bad.append(f"{name}, {p}: coverage {cov:.3f} over {free}")
    assert not bad, bad


@pytest.mark.parametrize("index", [i for i, f in enumerate(FAMILIES) if not f[6]],
                         ids=[f[0] for f in FAMILIES if not f[6]])
def test_nothing_listed_for_ordinary_and_eccentric_families(results, index):
    runs = [r for r in results[index] if r is not None]
    assert len(runs) == len(results[index]), "every fit has its errors"
    listed = sum(bool(r[0]) for r in runs)
    assert listed <= 0.1 * len(runs), f"{listed} of {len(runs)} list a parameter"


@pytest.mark.parametrize("index", [0, 1, 2], ids=[FAMILIES[i][0] for i in (0, 1, 2)])
def test_a_near_circles_rotation_is_listed(results, index):
    runs = [r for r in results[index] if r is not None]
    listed = sum("rotation" in r[0] for r in runs)
    assert listed >= 0.9 * len(runs), f"rotation listed in {listed} of {len(runs)}"
