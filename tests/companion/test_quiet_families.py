"""Quiet when all is well: on clean generated families whose curves differ
in noise up to tenfold (unequal_noise.py), the check of a fit names no
curve and flags no point in at least 99 % of them; with blunders of 6 to 30
times their own curve's noise, it finds at least 95 % of them and flags no
good point. The shares are printed (run with -s to see them).

The same shares of another tree's companion, for a comparison, with this
folder and tests/ on the path and that tree's companion first:
`python3 -c "import test_quiet_families as t; t.report(range(200))"`."""
import os
from collections.abc import Iterable
from concurrent.futures import ProcessPoolExecutor

import numpy as np

import unequal_noise
from orbilla_dxf.model.blunders import refit
from orbilla_dxf.model.family import Family
from orbilla_dxf.model.fit_check import check_fit

FAMILIES = 300
WORKERS = min(6, os.cpu_count() or 1)


BLUNDER_FAMILIES = 50


def alarms(seed: int) -> tuple[int, int]:
    """The curves named and the points flagged on the clean family of
    `seed`, at the least-squares fit that orbilla ends at."""
    fam, _ = unequal_noise.family(seed)
    fit = refit(Family(fam.c, fam.cx, fam.cy, fam.rotation, tuple(fam.axes)), fam.curves)
    assert fit is not None
    check = check_fit(fit, fam.curves)
    return len(check.strays), len(check.suspects)


def shares(seeds: Iterable[int]) -> tuple[int, float, float, float]:
    """How many families, and the shares with no curve named, with no
    point flagged, with neither."""
    with ProcessPoolExecutor(WORKERS) as pool:
        rows = np.array(list(pool.map(alarms, seeds)))
    return len(rows), float(np.mean(rows[:, 0] == 0)), float(np.mean(rows[:, 1] == 0)), \
        float(np.mean((rows[:, 0] == 0) & (rows[:, 1] == 0)))


def report(seeds: Iterable[int]) -> tuple[int, float, float, float]:
    got = shares(seeds)
    count, unnamed, unflagged, quiet = got
    print(f"\nclean families of unequal noise: no curve named {unnamed:.1%}, no point flagged {unflagged:.1%}, "
          f"neither {quiet:.1%} of {count}")
    return got


def test_clean_families_of_unequal_noise_are_quiet():
    _, unnamed, unflagged, quiet = report(range(FAMILIES))
    assert quiet >= 0.99


def blunders_found(seed: int) -> tuple[int, int, int]:
    """The blunders moved into the family of `seed`, how many of them the
    check lists, and how many good points it lists."""
    fam, noises = unequal_noise.family(seed)
    curves, moved = unequal_noise.with_blunders(fam, noises, seed)
    fit = refit(Family(fam.c, fam.cx, fam.cy, fam.rotation, tuple(fam.axes)), curves)
    assert fit is not None
    listed = {(s.curve, s.index) for s in check_fit(fit, curves).suspects}
    want = {(k, i) for k, m in enumerate(moved) for i in m}
    return len(want), len(want & listed), len(listed - want)


def test_blunders_in_families_of_unequal_noise_are_found():
    with ProcessPoolExecutor(WORKERS) as pool:
        rows = np.array(list(pool.map(blunders_found, range(BLUNDER_FAMILIES))))
    found = rows[:, 1].sum() / rows[:, 0].sum()
    print(f"\nblunders of 6 to 30 times their curve's noise found: {found:.1%} of {rows[:, 0].sum()}; good points "
          f"listed: {rows[:, 2].sum()}, in {BLUNDER_FAMILIES} families of unequal noise")
    assert found >= 0.95
    assert rows[:, 2].sum() <= 0.001 * rows[:, 0].sum()
