"""Curves of different noise: the test of one noise, the sandwich standard
errors of orbilla's result, the fit weighted by each curve's noise beside
it (the JSON's `weighted`, the page, adatta's summary), and every angle the
companion writes in (-90, 90] degrees.

The Monte Carlo draws the same family again and again with new noise,
equal on the curves and 1 : 3 : 8, and prints for each parameter the
spread of the values over the root mean square of the standard errors
reported (1 when they are honest), for orbilla's result (the least-squares
optimum, with the sandwich errors; and the pooled errors of before, for
comparison) and the weighted one, whose spread is also set against that of
the weighted optimum (its covariance with the noises the curves were drawn
with). Run with -s to see the figures."""
import functools
import json
import math
import os
import re
from dataclasses import replace

import numpy as np
import pytest
from scipy.optimize import least_squares
from scipy.stats import bartlett

import contaminated
import noise_ratios
from orbilla_dxf.model.family import Family, signed_distances
from orbilla_dxf.model.family_fit import refine
from orbilla_dxf.model.result_errors import ROBUST_EFFICIENCY, one_noise_p_value, result_errors
from orbilla_dxf.model.uncertainty import uncertainty
from orbilla_dxf.model.variance_components import VarianceComponents, variance_components
from orbilla_dxf.model.weighted_fit import weighted_fit
from orbilla_dxf.readers.curve import Curve
from orbilla_dxf.writers.coefficient_file import coefficient_file_text
from orbilla_dxf.writers.orbilla_input import drawing_text
from program_texts import Report, readlines
from runs import companion, run

NAMES = ["c", "cx", "cy", "rot", "a1", "a2", "a3"]


def vector(fam):
    return np.array([fam.c, fam.cx, fam.cy, fam.rotation, *fam.a])


def family_of(x):
    return Family(x[0], x[1], x[2], x[3], tuple(x[4:]))


def truth(drawn):
    return Family(drawn.c, drawn.cx, drawn.cy, drawn.rotation, tuple(drawn.axes))


def optimum(start, curves, sigmas=None):
    """The least-squares family, weighted by 1/sigma_k^2 when given, found
    from `start` by scipy with its own differences, not the companion's
    derivatives."""
    noise = np.ones(sum(len(p) for p in curves)) if sigmas is None else np.repeat(sigmas, [len(p) for p in curves])
    fit = least_squares(lambda x: np.concatenate(signed_distances(family_of(x), curves)) / noise, vector(start),
                        method="trf", x_scale="jac", xtol=1e-14, ftol=1e-14, gtol=1e-14)
    return family_of(fit.x)


@pytest.mark.parametrize("sigmas", [(1.0, 1.0, 1.0, 1.0), (1.0, 1.5, 0.7, 1.0), (1.0, 3.0, 8.0)])
def test_the_test_of_one_noise_is_bartletts(sigmas):
    """The p-value from the components and their degrees of freedom (those
    of a robust scale: its efficiency times as many), against scipy's
    Bartlett test of the samples themselves."""
    rng = np.random.default_rng(5)
    samples = [rng.normal(0, s, n) for s, n in zip(sigmas, (40, 25, 60, 33))]
    vc = VarianceComponents([float(np.std(x, ddof=1)) for x in samples], [True] * len(samples), [0.0] * len(samples),
                            [(len(x) - 1.0) / ROBUST_EFFICIENCY for x in samples], 1.0)
    assert one_noise_p_value(vc) == pytest.approx(bartlett(*samples).pvalue, rel=1e-9)
    # A curve without a noise of its own takes no part.
    alone = replace(vc, own=[True] + [False] * (len(samples) - 1))
    assert one_noise_p_value(alone) == 1.0


@functools.cache
def drawn(seed, ratios):
    fam, sigmas = noise_ratios.family(seed, ratios=ratios)
    return fam, sigmas, optimum(truth(fam), fam.curves)


@pytest.mark.parametrize("seed", [21, 22])
def test_on_one_noise_the_weighted_fit_is_orbillas(seed):
    """15 to 30 curves of one noise: the curves are said to share it, the
    weighted fit is orbilla's result (the least-squares optimum here), and
    its errors, like those of orbilla's result, are the pooled ones of
    before."""
    fam, _, best = drawn(seed, (1.0,))
    fit = weighted_fit(best, fam.curves)
    pooled = uncertainty(best, fam.curves).standard_errors
    assert fit.equal and result_errors(best, fam.curves).equal
    assert fit.family == best
    assert fit.uncertainty.standard_errors == pytest.approx(pooled, rel=1e-12)
    assert result_errors(best, fam.curves).uncertainty.standard_errors == pytest.approx(pooled, rel=1e-12)


@pytest.mark.parametrize("seed, ratios", [(31, None), (32, None), (33, (1.0, 3.0, 8.0))])
def test_on_unequal_noise_the_weighted_fit_is_the_optimum_of_its_weights(seed, ratios):
    """Noise differing up to tenfold: the components settle, the family is
    the optimum weighted by them (found here by scipy alone), and they are
    the components at it."""
    fam, sigmas, best = drawn(seed, ratios)
    fit = weighted_fit(best, fam.curves)
    assert not fit.equal and fit.settled and fit.rounds < 30
    want = optimum(best, fam.curves, fit.sigmas)
    errors = fit.uncertainty.standard_errors
    off = (vector(fit.family) - vector(want)) / errors
    assert np.all(np.abs(off) <= 1e-4), off
    again = variance_components(fit.family, fam.curves, sigmas=fit.sigmas).sigmas
    assert again == pytest.approx(fit.sigmas, rel=1e-5)
    # Each component near the curve's own noise (curves of 20 to 60 points).
    assert np.median(np.abs(np.log(np.array(fit.sigmas) / sigmas))) < 0.2


DRAWINGS = 50


def monte_carlo(ratios):
    """The spread over the reported errors by parameter, of orbilla's result
    (sandwich and pooled) and of the weighted fit, the values' spreads, and
    how many drawings were said to share one noise: the family of seed 1,
    three curves of 60 points on three quarters of a turn."""
    fam, _ = noise_ratios.family(1, curves=(3, 3), points=(60, 60), ratios=ratios)
    sigmas = [0.001 * fam.axes[-1] * r for r in ratios]
    true = truth(fam)
    values = {"orbilla": [], "weighted": []}
    errors = {"orbilla": [], "pooled": [], "weighted": [], "ideal": []}
    equal = 0
    for i in range(DRAWINGS):
        rng = np.random.default_rng(1000 + i)
        curves = [contaminated.arc(rng, replace(fam, noise=s), a, 60, 1.5 * math.pi) for a, s in zip(fam.axes, sigmas)]
        best = refine(true, curves)
        fit = weighted_fit(best, curves)
        values["orbilla"].append(vector(best))
        values["weighted"].append(vector(fit.family))
        errors["orbilla"].append(result_errors(best, curves).uncertainty.standard_errors)
        errors["pooled"].append(uncertainty(best, curves).standard_errors)
        errors["weighted"].append(fit.uncertainty.standard_errors)
        equal += fit.equal
        # The weighted optimum's own errors: its covariance with the noises
        # the curves were drawn with, at the family that drew them.
        errors["ideal"].append(uncertainty(true, curves, sigmas=sigmas, weighted=True).standard_errors)
    spread = {k: np.std(v, axis=0, ddof=1) for k, v in values.items()}
    ratio = {k: spread["orbilla" if k in ("orbilla", "pooled") else "weighted"] / np.sqrt(np.mean(np.square(v), axis=0))
             for k, v in errors.items()}
    return ratio, spread, equal


@pytest.mark.parametrize("ratios", [(1.0, 1.0, 1.0), (1.0, 3.0, 8.0)], ids=["equal", "1:3:8"])
def test_the_standard_errors_are_honest_and_the_weighted_fit_spreads_less(ratios):
    ratio, spread, equal = monte_carlo(ratios)
    print(f"\nrumore {':'.join(f'{r:g}' for r in ratios)}, {DRAWINGS} disegni, dispersione / errore standard:")
    print("            " + " ".join(f"{n:>6s}" for n in NAMES))
    for name, r in ratio.items():
        print(f"  {name:9s} " + " ".join(f"{v:6.2f}" for v in r))
    print("  dispersione orbilla / pesata: " + " ".join(f"{v:.2f}" for v in spread["orbilla"] / spread["weighted"]))
    print(f"  stesso rumore in {equal} disegni su {DRAWINGS}")
    # With 50 drawings a spread is known to about a tenth: 0.7 to 1.45 is
    # more than three of its errors either way.
    # "ideal": the weighted values' spread over that of the weighted optimum.
    for name in ("orbilla", "weighted", "ideal"):
        assert np.all((ratio[name] > 0.7) & (ratio[name] < 1.45)), (name, ratio[name])
    if ratios[0] == ratios[-1]:
        # A drawing in a thousand is said to have unequal noise, and its
        # weighted values move by a part of their errors.
        assert equal >= DRAWINGS - 2
        assert np.allclose(spread["weighted"], spread["orbilla"], rtol=0.05)
    else:
        assert equal == 0
        # The weighted optimum fixes the shared parameters at least twice
        # as well here (measured 2.4 to 3.3).
        assert np.all(spread["orbilla"][:4] > 1.8 * spread["weighted"][:4]), spread


def polylines(folder, name, curves):
    with open(os.path.join(folder, name), "w", newline="") as f:
        f.write(drawing_text([Curve("POLYLINE", "curva", [tuple(p) for p in pts]) for pts in curves]))


@pytest.fixture(scope="module")
def unequal(tmp_path_factory, root, orbilla):
    """adatta on three curves of noise 1 : 3 : 8: its folder, output, JSON."""
    folder = str(tmp_path_factory.mktemp("pesata"))
    fam, _ = noise_ratios.family(7, curves=(3, 3), points=(60, 60), ratios=(1.0, 3.0, 8.0))
    polylines(folder, "pesata.dxf", fam.curves)
    p = companion(root, ["adatta", "pesata.dxf", "--programma", orbilla], folder)
    assert p.returncode == 0, p.stderr
    with open(os.path.join(folder, "pesata", "pesata.json"), encoding="utf-8") as f:
        return folder, p.stdout, json.load(f), fam


def test_the_json_holds_the_sandwich_errors_and_the_weighted_fit(unequal):
    folder, _, doc, fam = unequal
    assert doc["noise"]["errors_from"] == "sandwich" and doc["noise"]["one_noise_p_value"] < 1e-3
    w = doc["weighted"]
    assert not w["equal_noise"] and w["settled"] and set(w) >= {"shared", "curves", "standard_errors"}
    assert set(w["shared"]) == set(doc["shared"]) and set(w["standard_errors"]) == set(doc["standard_errors"])
    # The JSON's weighted values are the optimum of its own weights.
    sigmas = [c["sigma"] for c in w["curves"]]
    s = w["shared"]
    got = Family(s["c"], s["cx"], s["cy"], s["rotation_rad"], tuple(c["a"] for c in w["curves"]))
    want = optimum(got, fam.curves, sigmas)
    e = w["standard_errors"]
    se = np.array([e["c"], e["cx"], e["cy"], math.radians(e["rotation_deg_cw"]), *e["a"]])
    assert np.all(np.abs(vector(got) - vector(want)) <= 1e-3 * se)
    assert math.isclose(s["rotation_deg_cw"], math.degrees(s["rotation_rad"]), rel_tol=1e-12)
    for curve in w["curves"]:
        assert math.isclose(curve["b"], math.sqrt(curve["a"] ** 2 - s["c"] ** 2), rel_tol=1e-9)


def test_the_page_and_the_summary_show_the_weighted_fit(unequal):
    folder, stdout, doc, _ = unequal
    with open(os.path.join(folder, "pesata", "pesata.html"), encoding="utf-8") as f:
        page = f.read()
    w = doc["weighted"]
    # The page's cell of each value holds the JSON's digits.
    for key in ("c", "cx", "cy", "rotation_deg_cw"):
        cell = re.search(rf'data-chiave="weighted\.shared\.{key}">([^<]*)<', page)
        assert cell and float(cell.group(1)) == w["shared"][key], key
    line = next(v for v in stdout.splitlines() if v.startswith("  Distanza centro fuoco"))
    assert f"{w['shared']['c']:14.6f}" in line and f"{w['standard_errors']['c']:.3g}" in line, line
    assert "da preferire al risultato" in stdout


def test_one_noise_is_said_in_one_line(root, orbilla, scratch):
    fam, _ = noise_ratios.family(8, curves=(2, 2), points=(60, 60), ratios=(1.0,))
    polylines(scratch, "uguale.dxf", fam.curves)
    p = companion(root, ["adatta", "uguale.dxf", "--programma", orbilla], scratch)
    assert p.returncode == 0, p.stderr
    assert ("Stima pesata con il rumore di ogni curva: le curve hanno lo stesso rumore, coincide con il risultato "
            "(uguale.json)") in p.stdout.splitlines()
    with open(os.path.join(scratch, "uguale", "uguale.json"), encoding="utf-8") as f:
        doc = json.load(f)
    w = doc["weighted"]
    assert w["equal_noise"] and doc["noise"]["errors_from"] == "pooled"
    # orbilla's values within their rounding (9 decimals), the rotation
    # through radians.
    for key in ("c", "cx", "cy", "rotation_deg_cw"):
        assert abs(w["shared"][key] - doc["shared"][key]) < 5e-10, key
    assert [c["a"] for c in w["curves"]] == [c["a"] for c in doc["curves"]]


def test_every_angle_written_is_folded_and_orbillas_files_keep_theirs(root, orbilla, scratch):
    """orbilla started half a turn round (its search stays there) reports a
    rotation below -90 degrees: the JSON gives the same ellipses at the
    rotation 180 degrees on, the start too, and the report keeps its own."""
    fam, _ = noise_ratios.family(9, curves=(2, 2), points=(60, 60), ratios=(1.0,))
    polylines(scratch, "giro.dxf", fam.curves)
    start = truth(fam)
    turned = replace(start, rotation=start.rotation - math.pi if start.rotation > -math.pi / 2 else start.rotation)
    with open(os.path.join(scratch, "giro.coe"), "w", newline="") as f:
        f.write(coefficient_file_text("giro.dxf", turned))
    r = run(orbilla, scratch, ["giro.coe"])
    assert r.rc == 0, r.errtext
    reported = Report(readlines(os.path.join(scratch, "orbilla.txt"))).final["Rotazione in gradi"]
    assert reported <= -90.0
    p = companion(root, ["esporta", ".", "giro.json"], scratch)
    assert p.returncode == 0, p.stderr
    with open(os.path.join(scratch, "giro.json"), encoding="utf-8") as f:
        doc = json.load(f)
    shared = doc["shared"]
    assert shared["rotation_deg_cw"] == round(reported + 180.0, 9) and -90 < shared["rotation_deg_cw"] <= 90
    assert shared["rotation_deg_ccw"] == -shared["rotation_deg_cw"]
    assert -90 < doc["start"]["rotation_deg_cw"] <= 90
    assert -90 < doc["weighted"]["shared"]["rotation_deg_cw"] <= 90
    assert Report(readlines(os.path.join(scratch, "orbilla.txt"))).final["Rotazione in gradi"] == reported
