"""The test of every curve: a frame, two curves joined in one list, a curve
of another family are named with what they look like, the curves of one
family (with blunders or without, a curve of them ten times noisier than
the others, a noisy arc of four points) are not; the likelihood ratio of a
curve's own parameters is chi-square on clean points; the shares over
generated families are printed (run with -s to see them)."""
import math
import os
from concurrent.futures import ProcessPoolExecutor
from dataclasses import replace

import numpy as np
import pytest

import contaminated
from orbilla_dxf.model.family import Family
from orbilla_dxf.model.blunders import find_blunders, refit
from orbilla_dxf.model.stray_curves import jump, own_parameters_drop, segments, stray_curves

FAMILIES = 100
WORKERS = min(6, os.cpu_count() or 1)


def named(curves, axes, fam):
    """The stray curves of `curves` after the least-squares fit from the
    drawing family with `axes`, as the companion tests a run of orbilla."""
    start = Family(fam.c, fam.cx, fam.cy, fam.rotation, tuple(axes))
    fit = refit(start, curves)
    assert fit is not None
    found = find_blunders(fit, curves)
    return stray_curves(found.family, curves, found).curves


def with_frame(fam, seed, per_side=1):
    box = contaminated.frame(fam, per_side=per_side)
    return fam.curves + [box], [*fam.axes, float(np.mean(np.abs(box - [fam.cx, fam.cy])))]


def joined_in_family(fam, seed):
    return contaminated.joined(fam, 0, 1), [0.5 * (fam.axes[0] + fam.axes[1]), fam.axes[2]]


def joined_alone(fam, seed):
    return [np.concatenate(fam.curves[:2])], [0.5 * (fam.axes[0] + fam.axes[1])]


def second_family(fam, seed):
    return fam.curves + [contaminated.other_family(fam, seed)], [*fam.axes, float(np.mean(fam.axes))]


def dense_frame(fam, seed):
    return with_frame(fam, seed, per_side=12)


def one_family(fam, seed):
    return fam.curves, fam.axes


def louder(fam, seed):
    """Curve 2 digitised with ten times the others' noise."""
    rng = np.random.default_rng(seed)
    curves = list(fam.curves)
    curves[1] = contaminated.arc(rng, replace(fam, noise=10 * fam.noise), fam.axes[1], len(curves[1]), 1.5 * math.pi)
    return curves, fam.axes


def loud_short_arc(fam, seed):
    """Four points of a wide arc of the family, ten times as noisy: they lie
    on three segments meeting at corners, as a frame's do."""
    rng = np.random.default_rng(seed)
    a = 1.3 * fam.axes[-1]
    return fam.curves + [contaminated.arc(rng, replace(fam, noise=10 * fam.noise), a, 4, 1.5 * math.pi)], \
        [*fam.axes, a]


def loud_second_family(fam, seed):
    return fam.curves + [contaminated.other_family(replace(fam, noise=10 * fam.noise), seed)], \
        [*fam.axes, float(np.mean(fam.axes))]


def with_blunders(fam, seed):
    return contaminated.contaminate(fam, seed + 10 ** 6).curves, fam.axes


# How each case is built, which curve must be named (None: none) and what
# its description must say.
CASES = {
    "frame": (with_frame, 3, ["ha solo 4 punti", "3 tratti quasi diritti"]),
    "dense frame": (dense_frame, 3, ["4 tratti quasi diritti"]),
    "joined in a family": (joined_in_family, 0, ["tra i suoi punti 200 e 201", "due curve unite"]),
    "joined alone": (joined_alone, 0, ["tra i suoi punti 200 e 201", "il rumore tra punti vicini"]),
    "second family": (second_family, 3, ["un'altra famiglia"]),
    "second family, noisier": (loud_second_family, 3, ["un'altra famiglia"]),
    "one family": (one_family, None, []),
    "with blunders": (with_blunders, None, []),
    "a curve only noisier": (louder, None, []),
    "a noisy arc of 4 points": (loud_short_arc, None, []),
}


@pytest.mark.parametrize("case", CASES)
def test_a_stray_curve_is_named_with_what_it_looks_like(case):
    build, which, traits = CASES[case]
    fam = contaminated.clean(7)
    curves, axes = build(fam, 7)
    got = named(curves, axes, fam)
    assert [s.curve for s in got] == ([] if which is None else [which])
    for s in got:
        assert s.warning().startswith(f"la curva {which + 1} non sembra della famiglia: ")
        for trait in traits:
            assert trait in s.description


@pytest.mark.parametrize("points, want", [
    (np.array([[0.0, 0.0], [10.0, 0.0], [10.0, 5.0], [0.0, 5.0]]), 3),   # a frame's corners
    (np.column_stack([np.linspace(0, 10, 30), 0.5 * np.linspace(0, 10, 30)]), 1),   # a leader line
    (np.array([[0.0, 0.0], [4.0, 0.005], [8.0, 0.0], [8.005, 4.0], [8.0, 8.0]]), 2),   # an L, points on its sides
])
def test_segments_of_straight_pieces(points, want):
    assert segments(points, noise=0.01) == want


@pytest.mark.parametrize("span", [math.pi / 2, 2 * math.pi])
def test_an_ellipse_is_no_segments(span):
    t = np.linspace(0, span, 200)
    assert segments(np.column_stack([50 * np.cos(t), 30 * np.sin(t)]), noise=0.05) == 0


def test_a_gap_in_one_curve_is_no_jump():
    # Two bunches of one arc: a long step, but the same ellipse on both sides.
    rng = np.random.default_rng(3)
    t = np.concatenate([np.linspace(0, 0.5, 50), np.linspace(2.5, 3.0, 50)])
    pts = np.column_stack([50 * np.cos(t), 30 * np.sin(t)])
    residuals = rng.normal(0, 0.05, len(t))
    assert jump(pts, residuals, 0.05) is None
    # The same points with the second bunch's residuals a step apart are two curves.
    residuals[50:] += 1.0
    assert jump(pts, residuals, 0.05)[0] == 49


def test_the_drop_of_own_parameters_is_chi_square_on_clean_curves():
    # At the right weights a curve's own centre, rotation and focal
    # distance lower its weighted sum of squares by a chi-square of 4
    # degrees of freedom: over 150 curves the mean is 4 within three of
    # its standard errors, sqrt(8 / 150).
    drops = []
    for seed in range(50):
        fam = contaminated.clean(seed, curves=3, points=100)
        fit = refit(Family(fam.c, fam.cx, fam.cy, fam.rotation, tuple(fam.axes)), fam.curves)
        got = own_parameters_drop(fit, fam.curves, [fam.noise] * 3)
        assert [rank for _, rank in got] == [4, 4, 4]
        drops += [drop for drop, _ in got]
    assert np.mean(drops) == pytest.approx(4.0, abs=3 * math.sqrt(8 / len(drops)))


def _named(seed):
    fam = contaminated.clean(seed)
    out = []
    for name, (build, which, _) in CASES.items():
        curves, axes = build(fam, seed)
        got = [s.curve for s in named(curves, axes, fam)]
        out.append(got == ([] if which is None else [which]))
    return out


def test_shares_over_generated_families():
    with ProcessPoolExecutor(WORKERS) as pool:
        rows = np.array(list(pool.map(_named, range(FAMILIES))))
    shares = dict(zip(CASES, rows.mean(axis=0)))
    print("\n" + "; ".join(f"{name}: {share:.0%} right" for name, share in shares.items()) + f" of {FAMILIES}")
    for name, share in shares.items():
        assert share >= (0.99 if CASES[name][1] is None else 0.95), name
