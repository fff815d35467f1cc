"""The figures derived from the fitted family (b, the foci, eccentricity,
area, perimeter) and their standard errors by the delta method.

References: worked values (a circle's perimeter 2 pi a and area pi a^2, the
3-4-5 ellipse), the perimeter as the arc length summed here by the
trapezoid rule over a whole turn (which converges geometrically for a
periodic integrand, and needs no elliptic integral, so that it checks the
parameter convention of the one used), central differences of those
independent values for the gradients, and a Monte Carlo for the errors:
noisy drawings of a known family refitted by least squares, whose spread
of each figure must be the delta method's error. The refit, rather than
parameters drawn from the covariance, is what checks the whole chain: the
covariance, the gradients and the linearisation of the fit and of the
figures; draws from the covariance would take the covariance on trust."""
import json
import math
import random

import numpy as np
import pytest

from orbilla_dxf.model.derived_figures import (FIGURES, SERIES_BELOW, _elliptic_slope, curve_errors, curve_figures,
                                               errors_document, gradients)
from orbilla_dxf.model.family import Family
from orbilla_dxf.model.family_fit import refine
from orbilla_dxf.model.result_errors import result_errors
from ellipse_model import ellipse
from runs import companion


def arc_length(p: float, q: float, steps: int = 4096) -> float:
    """The perimeter of the ellipse with semi-axes p and q, by the
    trapezoid rule on the speed over a whole turn."""
    t = np.arange(steps) * (2 * math.pi / steps)
    return float(np.sum(np.hypot(p * np.sin(t), q * np.cos(t))) * (2 * math.pi / steps))


def family(c, deg, axes, cx=10.0, cy=-4.0):
    return Family(c, cx, cy, math.radians(deg), tuple(axes))


# (family, curve, b, eccentricity, area, perimeter), worked by hand.
WORKED = {
    "circle": (family(0.0, 30, [3.0]), 0, 3.0, 0.0, 9 * math.pi, 6 * math.pi),
    "3-4-5": (family(3.0, 0, [5.0]), 0, 4.0, 0.6, 20 * math.pi, arc_length(5.0, 4.0)),
    "second curve": (family(3.0, -70, [5.0, 3.0 * math.sqrt(2)]), 1, 3.0, 1 / math.sqrt(2), 9 * math.sqrt(2) * math.pi,
                     arc_length(3.0 * math.sqrt(2), 3.0)),
    # Axis 3 below c = 5: the ellipse drawn has 3 along the focal line and 4 across.
    "mirror branch": (family(5.0, 10, [3.0]), 0, 4.0, math.sqrt(7) / 4, 12 * math.pi, arc_length(3.0, 4.0)),
    "flat": (family(5.0, 10, [5.0]), 0, 0.0, 1.0, 0.0, 20.0),
}


@pytest.mark.parametrize("fam, k, b, e, area, perimeter", WORKED.values(), ids=WORKED.keys())
def test_figures_of_worked_ellipses(fam, k, b, e, area, perimeter):
    f = curve_figures(fam, k)
    assert fam.semi_minor(k) == pytest.approx(b, rel=1e-15, abs=1e-15)
    assert f.eccentricity == pytest.approx(e, rel=1e-15)
    assert f.area == pytest.approx(area, rel=1e-14, abs=1e-14)
    assert f.perimeter == pytest.approx(perimeter, rel=1e-12)


@pytest.mark.parametrize("scale", [1e-150, 1e200])
def test_figures_in_any_unit(scale):
    """Squares of lengths of 1e200 overflow: the area is then no number a
    double holds and is None; the rest scale as lengths."""
    f = curve_figures(family(3.0 * scale, 0, [5.0 * scale], cx=0.0, cy=0.0), 0)
    assert f.eccentricity == pytest.approx(0.6, rel=1e-15)
    assert f.perimeter == pytest.approx(arc_length(5.0, 4.0) * scale, rel=1e-12)
    if scale > 1:
        assert f.area is None
    else:
        assert f.area == pytest.approx(20 * math.pi * scale * scale, rel=1e-12)


def independent_values(p, k):
    """Curve k's figures from the parameters p = (c, cx, cy, rotation,
    a_1 ...), written out here from their definitions."""
    c, cx, cy, t = p[:4]
    a = p[4 + k]
    b = math.sqrt(a * a - c * c)
    t = (t + math.pi / 2) % math.pi - math.pi / 2
    dx, dy = c * math.cos(t), -c * math.sin(t)
    return {"b": b, "focus1_x": cx + dx, "focus1_y": cy + dy, "focus2_x": cx - dx, "focus2_y": cy - dy,
            "eccentricity": abs(c) / abs(a), "area": math.pi * abs(a) * b, "perimeter": arc_length(abs(a), b)}


GRADIENT_CASES = {
    "two curves": (family(30.0, 25, [50.0, 80.0]), 1),
    "near flat": (family(30.0, -40, [30.5, 60.0]), 0),
    "near circle": (family(0.5, 65, [40.0]), 0),
    "folded rotation": (family(12.0, 200, [20.0, 15.0]), 0),
    "negative signs": (family(-12.0, 10, [20.0, -15.0]), 1),
}


def central_differences(p, k):
    """The gradient of each of curve k's independent values at the
    parameters p, by central differences."""
    grad = {name: np.zeros(len(p)) for name in FIGURES}
    for i in range(len(p)):
        h = 1e-6 * max(abs(p[i]), 1.0)
        up, down = p.copy(), p.copy()
        up[i] += h
        down[i] -= h
        high, low = independent_values(up, k), independent_values(down, k)
        for name in FIGURES:
            grad[name][i] = (high[name] - low[name]) / (2 * h)
    return grad


@pytest.mark.parametrize("fam, k", GRADIENT_CASES.values(), ids=GRADIENT_CASES.keys())
def test_gradients_match_central_differences(fam, k):
    p = np.array([fam.c, fam.cx, fam.cy, fam.rotation, *fam.a])
    grads = gradients(fam, k)
    fd = central_differences(p, k)
    for name in FIGURES:
        scale = max(np.max(np.abs(grads[name])), 1.0)
        for i in range(len(p)):
            assert grads[name][i] == pytest.approx(fd[name][i], abs=1e-7 * scale), (name, i)


def test_elliptic_slope_series_joins_the_closed_form():
    """Below SERIES_BELOW dE/dm is its series; at the join it must be the
    closed form (E - K) / 2m, which is good there to about eps / m."""
    below, above = _elliptic_slope(SERIES_BELOW * (1 - 1e-12)), _elliptic_slope(SERIES_BELOW)
    assert below == pytest.approx(above, rel=1e-9)
    assert _elliptic_slope(0.0) == -math.pi / 8


def test_no_gradients_off_the_proper_branch():
    assert gradients(family(5.0, 0, [3.0]), 0) is None
    assert gradients(family(5.0, 0, [5.0]), 0) is None
    cov = np.eye(5)
    assert set(curve_errors(family(5.0, 0, [3.0]), 0, cov).values()) == {None}


def test_an_untrusted_parameter_takes_the_figures_it_enters():
    """An untrusted rotation takes the foci, which it turns, and leaves b,
    e, area and perimeter (worked by hand on the 30-40-50 ellipse); an
    untrusted c and a take every figure."""
    fam = family(30.0, 25, [50.0])
    cov = np.diag([0.01, 0.02, 0.03, 1e-4, 0.04])
    only_rotation = curve_errors(fam, 0, cov, [3])
    foci = ["focus1_x", "focus1_y", "focus2_x", "focus2_y"]
    assert [name for name, v in only_rotation.items() if v is None] == foci
    assert only_rotation["b"] == pytest.approx(math.sqrt((30 / 40) ** 2 * 0.01 + (50 / 40) ** 2 * 0.04))
    assert only_rotation["eccentricity"] == pytest.approx(math.sqrt(0.01 / 50 ** 2 + (30 / 50 ** 2) ** 2 * 0.04))
    assert set(curve_errors(fam, 0, cov, [0, 3, 4]).values()) == {None}


def noisy(fam, counts, noise, rng):
    deg = math.degrees(fam.rotation)
    return [np.array(ellipse((fam.c, fam.cx, fam.cy, deg), a, n, rng, noise)).reshape(-1, 2)
            for a, n in zip(fam.a, counts)]


DRAWINGS = 300
TRUE = family(30.0, 25, [50.0, 80.0], cx=120.0, cy=85.0)


@pytest.fixture(scope="module")
def refits():
    """Per drawing the refitted family's figures and their delta-method
    errors, on DRAWINGS drawings of TRUE with noise 0.3."""
    rng = random.Random(2027)
    values, errors = [], []
    for _ in range(DRAWINGS):
        pts = noisy(TRUE, [40, 50], 0.3, rng)
        fit = refine(TRUE, pts)
        assert fit is not None
        inc = result_errors(fit, pts).uncertainty
        doc = errors_document(fit, inc, [], True)
        row, err = [], []
        for k in range(2):
            f, e = curve_figures(fit, k), doc[k]
            b = fit.semi_minor(k)
            t = fit.rotation
            focus = (fit.cx + fit.c * math.cos(t), fit.cy - fit.c * math.sin(t))
            row += [b, *focus, f.eccentricity, f.area, f.perimeter]
            err += [e["b"], *e["foci"][0], e["eccentricity"], e["area"], e["perimeter"]]
        values.append(row)
        errors.append(err)
    return np.array(values), np.array(errors)


MC_FIGURES = [f"{name}{k}" for k in (1, 2) for name in ("b", "focus_x", "focus_y", "e", "area", "perimeter")]


@pytest.mark.parametrize("index", range(len(MC_FIGURES)), ids=MC_FIGURES)
def test_spread_of_refits_is_the_delta_error(refits, index):
    """The standard deviation of DRAWINGS samples is off its truth by about
    1/sqrt(2 N): three times that is the allowance."""
    values, errors = refits
    spread = float(np.std(values[:, index], ddof=1))
    given = float(np.mean(errors[:, index]))
    print(f"{MC_FIGURES[index]}: spread over error {spread / given:.3f}")
    assert spread / given == pytest.approx(1.0, abs=3 / math.sqrt(2 * DRAWINGS))


def test_export_gives_the_errors_of_its_own_covariance(root, example_run, tmp_path):
    """The JSON's derived errors are grad^T Cov grad with Cov rebuilt from
    the JSON's own standard errors and correlation, the gradient by central
    differences of the independent values."""
    out = tmp_path / "run.json"
    r = companion(root, ["esporta", example_run, str(out)], example_run)
    assert r.returncode == 0, r.stderr
    doc = json.loads(out.read_text())
    se = doc["standard_errors"]
    s = np.array([se["c"], se["cx"], se["cy"], math.radians(se["rotation_deg_cw"]), *se["a"]])
    cov = np.array(doc["correlation"]) * np.outer(s, s)
    sh = doc["shared"]
    p = np.array([sh["c"], sh["cx"], sh["cy"], sh["rotation_rad"], *(c["a"] for c in doc["curves"])])
    for k, (curve, given) in enumerate(zip(doc["curves"], doc["derived_errors"])):
        values = independent_values(p, k)
        assert curve["eccentricity"] == pytest.approx(values["eccentricity"], rel=1e-12)
        assert curve["area"] == pytest.approx(values["area"], rel=1e-9)
        assert curve["perimeter"] == pytest.approx(values["perimeter"], rel=1e-9)
        want = {name: math.sqrt(g @ cov @ g) for name, g in central_differences(p, k).items()}
        got = {"b": given["b"], "focus1_x": given["foci"][0][0], "focus1_y": given["foci"][0][1],
               "focus2_x": given["foci"][1][0], "focus2_y": given["foci"][1][1],
               "eccentricity": given["eccentricity"], "area": given["area"], "perimeter": given["perimeter"]}
        assert got == pytest.approx(want, rel=1e-5)
