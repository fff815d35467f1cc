"""stima's robust start: on clean families it is the least-squares start
as before, on families with blunders a soft L1 fit that stays near the
clean family where least squares moves by several standard errors. The
errors are in standard errors of the clean least-squares fit; the medians
are printed (run with -s to see them)."""
import os
from concurrent.futures import ProcessPoolExecutor

import numpy as np

import contaminated
from orbilla_dxf.model.blunders import refit
from orbilla_dxf.model.estimator import estimate, search_start
from orbilla_dxf.model.family import Family
from orbilla_dxf.model.uncertainty import uncertainty

FAMILIES = 60
WORKERS = min(6, os.cpu_count() or 1)


def parameters(fam):
    return np.array([abs(fam.c), fam.cx, fam.cy, fam.rotation, *fam.a])


def _errors(seed):
    """Whether the clean and the contaminated estimate went robust, and the
    worst parameter's error of the clean estimate, of the contaminated
    estimate and of the contaminated least-squares fit."""
    fam = contaminated.clean(seed)
    truth = Family(fam.c, fam.cx, fam.cy, fam.rotation, tuple(fam.axes))
    reference = refit(truth, fam.curves)
    errors = uncertainty(reference, fam.curves).standard_errors
    clean = estimate(fam.curves)
    # 3 % of the points moved by 5 to 20 % of the axis, as the measurement
    # that asked for the robust start.
    bad = contaminated.contaminate(fam, seed + 10 ** 6, share=(0.03, 0.03), size=(0.05, 0.2))
    robust = estimate(bad.curves)
    least_squares = refit(truth, bad.curves)

    def worst(f):
        return float(np.max(np.abs(parameters(f) - parameters(reference)) / errors))

    # The clean start is the least-squares family as the search takes it.
    return (clean.robust, float(np.max(np.abs(parameters(clean.family) - parameters(search_start(reference)))
                                       / errors)),
            robust.robust, worst(robust.family), worst(least_squares))


def test_robust_start_on_clean_and_contaminated_families():
    with ProcessPoolExecutor(WORKERS) as pool:
        rows = np.array(list(pool.map(_errors, range(FAMILIES))))
    print(f"\nworst parameter in standard errors, median over {FAMILIES}: robust start {np.median(rows[:, 3]):.2f}, "
          f"least squares {np.median(rows[:, 4]):.2f}; clean start off least squares by at most "
          f"{np.max(rows[:, 1]):.1e}")
    assert not np.any(rows[:, 0]), "a clean family went robust"
    assert np.max(rows[:, 1]) < 1e-3
    assert np.all(rows[:, 2]), "a contaminated family kept the least-squares start"
    assert np.median(rows[:, 3]) < 1.5 and np.median(rows[:, 4]) > 3
