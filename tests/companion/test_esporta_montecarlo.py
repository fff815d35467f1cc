"""The standard errors esporta gives are the spread of the fitted values.

Sixty noisy copies of one family (two curves of 60 and 80 points, Gaussian
noise 0.05 per coordinate, fixed seeds) are fitted by the program itself,
each exported to JSON. Over the copies, the sample standard deviation of
each fitted parameter must match the standard error the exports give (their
median), and the correlation of each pair of fitted values the correlation
they give.

Tolerances. A standard deviation estimated from N samples has a relative
error of about 1/sqrt(2N), 0.09 for N = 60; the standard errors differ from
copy to copy by about 6 % (sigma^2 from 134 degrees of freedom), their
median over the copies by about 1 %. The ratio must lie within
1 +- 3/sqrt(2N), three times the first: a wrong sigma^2 (the points
instead of the degrees of freedom: 2 %) would pass, but a Jacobian off by a
factor, a rotation error left in radians (57 times) or a covariance not
scaled back from the arc would not. (The seeds 1000 to 1059 give a spread
of cy 1.27 times its error, a three-sigma draw: the fits there are the
least-squares minimum to 1e-7, checked with scipy, and the seeds below and
two other sets give 0.86 to 1.10 for every parameter.) A
correlation r estimated from N samples has a standard error of about
(1 - r^2)/sqrt(N); each must lie within three of those, plus 0.05 for
the spread of the predictions."""
import json
import math
import os
import random
from concurrent.futures import ProcessPoolExecutor

import ezdxf
import numpy as np
import pytest

from runs import companion
from ellipse_model import ellipse
from known_family import fitfamily

FAMILY = (30.0, 120.0, 85.0, 25.0)   # c, centre X, Y, rotation in degrees, clockwise
AXES = (50.0, 70.0)
COUNTS = (60, 80)
NOISE = 0.05
COPIES = 60
SEED = 5000
KEYS = ("c", "cx", "cy", "rotation_deg_cw", "a1", "a2")


def fitcopy(orbilla, root, folder, seed):
    """One noisy copy drawn, fitted and exported: the fitted values, their
    standard errors and correlation."""
    rng = random.Random(seed)
    doc = ezdxf.new("R12")
    for a, n in zip(AXES, COUNTS):
        doc.modelspace().add_polyline2d(ellipse(FAMILY, a, n, rng, NOISE))
    os.mkdir(folder)
    doc.saveas(os.path.join(folder, "copia.dxf"))
    rc, err, _ = fitfamily(orbilla, folder, "copia.dxf", FAMILY, AXES)
    assert rc == 0 and err == "", err
    p = companion(root, ["esporta", ".", "copia.json"], folder)
    assert p.returncode == 0, p.stderr
    out = json.load(open(os.path.join(folder, "copia.json")))
    s, e = out["shared"], out["standard_errors"]
    values = [s["c"], s["cx"], s["cy"], s["rotation_deg_cw"]] + [c["a"] for c in out["curves"]]
    errors = [e["c"], e["cx"], e["cy"], e["rotation_deg_cw"]] + e["a"]
    return values, errors, out["correlation"], out["well_determined"]


@pytest.fixture(scope="module")
def copies(orbilla, root, tmp_path_factory):
    top = str(tmp_path_factory.mktemp("montecarlo"))
    with ProcessPoolExecutor(max_workers=min(6, os.cpu_count() or 1)) as pool:
        jobs = [pool.submit(fitcopy, orbilla, root, os.path.join(top, f"copia{i}"), SEED + i)
                for i in range(COPIES)]
        results = [job.result() for job in jobs]
    assert all(r[3] for r in results), "every copy is well determined"
    return (np.array([r[0] for r in results]), np.array([r[1] for r in results]),
            np.array([r[2] for r in results]))


@pytest.mark.parametrize("index", range(len(KEYS)), ids=KEYS)
def test_spread_of_the_fits_is_the_standard_error(copies, index):
    values, errors, _ = copies
    spread = np.std(values[:, index], ddof=1)
    predicted = np.median(errors[:, index])
    tolerance = 3 / math.sqrt(2 * COPIES)
    assert abs(spread / predicted - 1) <= tolerance, f"spread {spread:.5g}, standard error {predicted:.5g}"
    truth = (FAMILY[0], FAMILY[1], FAMILY[2], FAMILY[3]) + AXES
    # The fits scatter about the family drawn: the mean within four
    # standard errors of a mean of COPIES.
    assert abs(np.mean(values[:, index]) - truth[index]) <= 4 * predicted / math.sqrt(COPIES)


def test_correlation_of_the_fits_is_the_one_given(copies):
    values, _, corr = copies
    seen = np.corrcoef(values, rowvar=False)
    given = np.median(corr, axis=0)
    for i in range(len(KEYS)):
        for j in range(i + 1, len(KEYS)):
            r = given[i, j]
            bound = 3 * (1 - r * r) / math.sqrt(COPIES) + 0.05
            assert abs(seen[i, j] - r) <= bound, f"{KEYS[i]}, {KEYS[j]}: seen {seen[i, j]:.3f}, given {r:.3f}"
