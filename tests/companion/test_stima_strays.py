"""`stima` with curves it cannot use: a frame on the curves' layer (closed,
or with points along its sides, of 4 to 8 corners), a curve of fewer than
five points. Each is named, left out, and changes nothing of the family
the other curves give; the frame that used to stop the estimate with a
non-finite step gives a start that orbilla runs from. Curves whose noise
differs tenfold are never taken for polygons (the share is printed: run
with -s)."""
import functools
import math
import os
import re

import numpy as np
import pytest

import noise_ratios
from ellipse_model import onellipse
from orbilla_dxf.model.estimator import estimate
from orbilla_dxf.model.polygons import polygon_sides
from orbilla_dxf.readers.curve import Curve
from orbilla_dxf.writers.orbilla_input import drawing_text
from program_texts import Report, readlines
from runs import companion, run

LEFT_OUT = ": lasciata fuori dalla stima, il suo semiasse viene dalla famiglia"


def ellipse_points(n, span, *, a=50.0, b=30.0, closed=False):
    t = np.linspace(0, span, n, endpoint=not closed)
    pts = np.column_stack([a * np.cos(t), b * np.sin(t)])
    return np.vstack([pts, pts[:1]]) if closed else pts


RECTANGLE = np.array([[0.0, 0.0], [40.0, 0.0], [40.0, 25.0], [0.0, 25.0]])


@pytest.mark.parametrize("points, sides", [
    (np.vstack([RECTANGLE, RECTANGLE[:1]]), 4),                                  # a closed frame of 5 vertices
    (np.vstack([RECTANGLE[:1], [[20.0, 0.0]], RECTANGLE[1:]]), 3),              # a point along its first side
    (np.array([[0.0, 0.0], [20.0, 0.0], [40.0, 0.0], [40.0, 25.0], [80.0, 25.0]]), 0),   # turns both ways
    (np.vstack([RECTANGLE[:3], [[20.0, 25.0]], RECTANGLE[3:]]), 3),              # one along its third
    (ellipse_points(5, 2 * math.pi, b=50.0, closed=True), 5),                    # a closed pentagon
    (np.array([[0.0, 0.0], [4.0, 0.005], [8.0, 0.0], [8.005, 4.0], [8.0, 8.0]]), 2),   # an L, points on its sides
    (RECTANGLE, 0),                                                              # its corners alone: no sign
    (ellipse_points(5, 2 * math.pi * 4 / 5), 0),                                 # five points round an ellipse
    (ellipse_points(200, 2 * math.pi, closed=True), 0),                          # a whole ellipse, closed
    (ellipse_points(8, 2 * math.pi, closed=True), 8),                            # a closed octagon, turns of 45
    (ellipse_points(9, 2 * math.pi, closed=True), 0),                            # nine sides, closed
    (np.vstack([[[20.0, 0.0]], RECTANGLE[1:], RECTANGLE[:1], [[20.0, 0.0]]]), 4),   # closed, from mid-side
    (ellipse_points(12, math.pi / 2), 0),                                        # a quarter arc
    (ellipse_points(40, math.radians(5), a=5000.0, b=3000.0), 0),                # a flat piece of a large ellipse
])
def test_polygons_are_told_from_arcs(points, sides):
    assert polygon_sides(points) == sides


def without(fam, k):
    return [p for j, p in enumerate(fam.curves) if j != k]


def inscribed(fam, k, t0=0.7):
    """The closed rectangle whose corners lie on the ellipse of curve k, its
    sides along the family's axes: a frame a curve of the family could be."""
    a = fam.axes[k]
    b = math.sqrt(a * a - fam.c * fam.c)
    corners = [onellipse(fam.cx, fam.cy, fam.rotation, a, b, t) for t in (t0, math.pi - t0, math.pi + t0, -t0)]
    return np.array(corners + corners[:1])


# What is added to a generated family: a stray curve (from the family and a
# seed) and the description its warning gives.
STRAYS = {
    "closed frame of 5 vertices": (lambda f, s: noise_ratios.frame(f, s), "e' una spezzata, chiusa, di 4 lati"),
    "closed pentagon of 6 vertices": (lambda f, s: noise_ratios.frame(f, s, corners=5),
                                      "e' una spezzata, chiusa, di 5 lati"),
    "frame of 7 vertices, points along its sides": (
        lambda f, s: noise_ratios.frame(f, s, per_side=2, closed=False)[:7], "e' una spezzata di 3 lati"),
    "frame of 8 vertices, points along its sides": (
        lambda f, s: noise_ratios.frame(f, s, per_side=2, closed=False), "e' una spezzata di 4 lati"),
    "closed frame on an ellipse of the family": (lambda f, s: inscribed(f, 3), "e' una spezzata, chiusa, di 4 lati"),
    "closed pentagon, points along its sides": (lambda f, s: noise_ratios.frame(f, s, corners=5, per_side=3),
                                                "e' una spezzata, chiusa, di 5 lati"),
    "octagon, points along its sides": (lambda f, s: noise_ratios.frame(f, s, corners=8, per_side=2, closed=False),
                                        "e' una spezzata di 8 lati"),
    "frame of 4 vertices": (lambda f, s: noise_ratios.frame(f, s, closed=False), "ha solo 4 punti"),
    "three points": (lambda f, s: f.curves[0][:3] * 1.01, "ha solo 3 punti"),
}


@functools.cache
def clean_estimate(seed):
    """A generated family of 15 to 30 curves and the estimate from it."""
    fam, _ = noise_ratios.family(seed)
    return fam, estimate(fam.curves)


@pytest.mark.parametrize("stray", STRAYS)
@pytest.mark.parametrize("seed", [1, 2])
def test_a_stray_is_left_out_and_changes_nothing(stray, seed):
    make, description = STRAYS[stray]
    fam, alone = clean_estimate(seed)
    extra = make(fam, seed)
    k = int(np.random.default_rng(seed).integers(0, len(fam.curves)))
    curves = fam.curves[:k] + [extra] + fam.curves[k:]
    est = estimate(curves)
    assert est.warnings[0].startswith(f"curva {k + 1}: {description}") and est.warnings[0].endswith(LEFT_OUT)
    assert est.left_out == [k]
    # The clean curves' own estimate, every value as it is without the
    # stray: within the refinement's tolerance (the stray changes the unit
    # the estimate computes in), where the stray itself moves them by a
    # hundredth of the axes.
    got, want = est.family, alone.family
    assert est.warnings[1:] == alone.warnings
    assert abs(got.rotation - want.rotation) < 1e-6
    scale = fam.axes[-1]
    for g, w in zip((got.c, got.cx, got.cy, *got.a[:k], *got.a[k + 1:]), (want.c, want.cx, want.cy, *want.a)):
        assert abs(g - w) < 1e-6 * scale, (got, want)
    # The stray's axis: its points' mean confocal coordinate, worked out here
    # from the sums of the distances to the foci.
    theta = want.rotation
    focus = np.array([want.c * math.cos(theta), -want.c * math.sin(theta)])
    centre = np.array([want.cx, want.cy])
    reach = 0.5 * (np.hypot(*(extra - centre - focus).T) + np.hypot(*(extra - centre + focus).T))
    assert math.isclose(got.a[k], float(np.mean(reach)), rel_tol=1e-9), (got.a[k], np.mean(reach))


def test_curves_of_tenfold_different_noise_are_no_polygons():
    """Over 60 generated families of 15 to 30 curves, 20 to 60 points each,
    noise 0.1 % to 1 % of the largest axis by curve: no curve is left out."""
    named = total = 0
    for seed in range(100, 160):
        fam, _ = noise_ratios.family(seed, points=(5, 60), span=(0.3, 2 * math.pi))
        named += sum(polygon_sides(p) > 0 for p in fam.curves)
        total += len(fam.curves)
    print(f"\ncurve prese per poligoni: {named} di {total}")
    assert named == 0


def polylines(folder, name, curves):
    with open(os.path.join(folder, name), "w", newline="") as f:
        f.write(drawing_text([Curve("POLYLINE", "curva", [tuple(p) for p in pts]) for pts in curves]))


def test_a_closed_frame_on_the_layer_gives_a_start_orbilla_runs_from(root, orbilla, scratch):
    """The drawing that stopped stima with a non-finite step (a closed frame
    of 5 vertices beside 3 curves): the frame named, the start of the 3
    curves written, the frame's axis from it, and orbilla runs from it."""
    fam, _ = noise_ratios.family(4, curves=(3, 3), points=(80, 80), ratios=(1.0,))
    frame = noise_ratios.frame(fam, 4)
    polylines(scratch, "riquadro.dxf", fam.curves + [frame])
    p = companion(root, ["stima", "riquadro.dxf", "stima.coe"], scratch)
    assert p.returncode == 0, p.stderr
    assert p.stderr.splitlines() == [f"Avviso: curva 4: e' una spezzata, chiusa, di 4 lati quasi diritti, come un "
                                     f"riquadro{LEFT_OUT}"]
    assert re.search(r"\(stima dopo i minimi quadrati, sulle 3 curve usate\)", p.stdout), p.stdout
    lines = readlines(os.path.join(scratch, "stima.coe"))
    want = estimate(fam.curves).family
    values = [float(v) for v in lines[2:]]
    assert lines[:2] == ["riquadro.dxf", "8"]
    assert np.allclose(values[:3] + values[4:7], [want.c, want.cx, want.cy, *want.a], rtol=1e-6, atol=0), values
    r = run(orbilla, scratch, ["stima.coe"])
    assert r.rc == 0, r.errtext
    assert Report(readlines(os.path.join(scratch, "orbilla.txt"))).counts == {1: 80, 2: 80, 3: 80, 4: 5}


def test_a_curve_whose_own_ellipse_faults_is_named_and_left_out(monkeypatch):
    """A floating-point fault in one curve's own steps (an overflow, as a
    frame's degenerate conic gave) leaves that curve out by name instead of
    ending the estimate."""
    from orbilla_dxf.model import estimator
    fam, alone = clean_estimate(1)
    real = estimator.fit_ellipse
    calls = []

    def faulting(pts):
        # The curves are fitted in order: the third call is curve 3's.
        calls.append(len(pts))
        if len(calls) == 3:
            np.float64(1e308) * 10.0   # raises where the estimator asks for faults
        return real(pts)

    monkeypatch.setattr(estimator, "fit_ellipse", faulting)
    est = estimate(fam.curves)
    assert est.left_out == [2]
    assert est.warnings[0] == f"curva 3: un calcolo della sua ellisse non ha un risultato finito{LEFT_OUT}"
    assert abs(est.family.c - alone.family.c) < 0.05 * fam.c
