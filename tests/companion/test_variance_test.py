"""The global test of the variance factor (--sigma): its statistic and
bounds against the chi-square distribution, its calibration on simulated
drawings, the refusals of a bad --sigma, and the precision that adatta
records for a later esporta and pagina.

References: points put at known distances from a circle, so that the
statistic is known by hand; for two degrees of freedom the chi-square
distribution function is 1 - exp(-T/2), which gives the bounds and
p-values in closed form; scipy's chi2 for a larger redundancy; and a Monte
Carlo whose points have the precision given, where the test must reject
about SIGNIFICANCE of the drawings."""
import json
import math
import os
import random
import re
import shutil

import numpy as np
import pytest
from scipy.stats import chi2

from orbilla_dxf.model.family import Family
from orbilla_dxf.model.family_fit import refine
from orbilla_dxf.model.variance_test import SIGNIFICANCE, VERDICT_WORDS, variance_test
from ellipse_model import ellipse
from runs import companion

CIRCLE = Family(0.0, 3.0, -2.0, 0.0, (10.0,))


def ring(offsets):
    """Points at the given signed distances from CIRCLE, evenly round it."""
    n = len(offsets)
    t = 2 * math.pi * np.arange(n) / n
    r = 10.0 + np.asarray(offsets)
    return [np.column_stack((3.0 + r * np.cos(t), -2.0 + r * np.sin(t)))]


def test_two_degrees_of_freedom_in_closed_form():
    """7 points and 5 parameters leave f = 2: T = sum d^2 / S^2 = 7 * 0.01
    / S^2, the bounds -2 ln(1 - a/2) and -2 ln(a/2)."""
    pts = ring([0.1, -0.1] * 3 + [0.1])
    doc = variance_test(CIRCLE, pts, [0.1]).document()
    assert doc["redundancy"] == 2
    assert doc["statistic"] == pytest.approx(7.0, rel=1e-12)
    assert doc["lower"] == pytest.approx(-2 * math.log(1 - SIGNIFICANCE / 2), rel=1e-12)
    assert doc["upper"] == pytest.approx(-2 * math.log(SIGNIFICANCE / 2), rel=1e-12)
    assert doc["p_value"] == pytest.approx(2 * math.exp(-7.0 / 2), rel=1e-12)
    assert doc["ratio"] == pytest.approx(math.sqrt(7.0 / 2), rel=1e-12)
    assert doc["sigma_hat"] == pytest.approx([0.1 * math.sqrt(3.5)], rel=1e-12)
    assert doc["verdict"] == "accepted" and doc["verdict_text"] == VERDICT_WORDS["accepted"]


N = 60
F = N - 5


@pytest.mark.parametrize("quantile, verdict", [(0.01, "too_small"), (0.03, "accepted"), (0.5, "accepted"),
                                               (0.97, "accepted"), (0.99, "too_large")])
def test_verdict_and_p_value_at_known_quantiles(quantile, verdict):
    """Offsets of one size d give T = N d^2 / S^2: S is chosen to put T at
    a chosen quantile of chi-square with F degrees of freedom."""
    t = float(chi2.ppf(quantile, F))
    s = 0.05 * math.sqrt(N / t)
    doc = variance_test(CIRCLE, ring([0.05, -0.05] * (N // 2)), [s]).document()
    assert doc["statistic"] == pytest.approx(t, rel=1e-10)
    assert (doc["lower"], doc["upper"]) == pytest.approx((chi2.ppf(0.025, F), chi2.isf(0.025, F)), rel=1e-12)
    assert doc["p_value"] == pytest.approx(2 * min(quantile, 1 - quantile), rel=1e-8)
    assert doc["ratio_lower"] == pytest.approx(math.sqrt(chi2.ppf(0.025, F) / F), rel=1e-12)
    assert doc["verdict"] == verdict


def test_no_test_without_redundancy():
    doc = variance_test(CIRCLE, ring([0.1, -0.1, 0.1, -0.1, 0.1]), [0.1]).document()
    assert doc["verdict"] == "too_few_points"
    assert doc["statistic"] is None and doc["lower"] is None and doc["sigma_hat"] is None


DRAWINGS = 200
TRUE = Family(30.0, 120.0, 85.0, math.radians(25), (50.0, 80.0))


def rejections(sigmas, seed):
    """On DRAWINGS drawings whose curves have the noise `sigmas` (per
    coordinate, so the orthogonal one too), each refitted by least squares
    as orbilla fits: the share the test rejects, and the mean of T / f."""
    rng = random.Random(seed)
    rejected, factors = 0, []
    for _ in range(DRAWINGS):
        pts = [np.array(ellipse((30.0, 120.0, 85.0, 25.0), a, 40, rng, s)).reshape(-1, 2)
               for a, s in zip(TRUE.a, sigmas)]
        fit = refine(TRUE, pts)
        doc = variance_test(fit, pts, sigmas).document()
        rejected += doc["verdict"] != "accepted"
        factors.append(doc["ratio"] ** 2)
    return rejected / DRAWINGS, float(np.mean(factors))


@pytest.mark.parametrize("sigmas", [(0.2, 0.2), (0.1, 0.3)], ids=["one precision", "per curve"])
def test_rejects_a_true_precision_at_the_significance(sigmas):
    """A true S is rejected in SIGNIFICANCE of the drawings, within three
    binomial standard deviations, and T / f averages 1 within three of its
    standard errors (sqrt(2 / f) / sqrt(DRAWINGS)), with one S and with
    one per curve (the residuals then of the fit weighted by 1/S^2)."""
    share, factor = rejections(sigmas, seed=11)
    f = 80 - 6
    print(f"{sigmas}: rejected in {share:.3f} of {DRAWINGS} drawings, mean T / f {factor:.3f}")
    assert abs(share - SIGNIFICANCE) <= 3 * math.sqrt(SIGNIFICANCE * (1 - SIGNIFICANCE) / DRAWINGS)
    assert factor == pytest.approx(1.0, abs=3 * math.sqrt(2 / f) / math.sqrt(DRAWINGS))


def test_a_precision_half_the_noise_is_rejected():
    rng = random.Random(3)
    pts = [np.array(ellipse((30.0, 120.0, 85.0, 25.0), a, 40, rng, 0.2)).reshape(-1, 2) for a in TRUE.a]
    doc = variance_test(refine(TRUE, pts), pts, [0.1, 0.1]).document()
    assert doc["verdict"] == "too_large" and doc["ratio"] == pytest.approx(2.0, rel=0.25)


@pytest.fixture(scope="module")
def run_copy(example_run, tmp_path_factory):
    """A copy of the example's run folder that tests may write into."""
    folder = str(tmp_path_factory.mktemp("sigma") / "run")
    shutil.copytree(example_run, folder)
    shutil.copytree(os.path.join(example_run, "..", "examples"), os.path.join(folder, "..", "examples"))
    return folder


# --sigma, words the one line holds
BAD = {
    "zero": ("0", "maggiore di 0"),
    "negative": ("-0.5", "maggiore di 0"),
    "not a number": ("abc", "un numero con il punto decimale"),
    "infinite": ("inf", "maggiore di 0"),
    "decimal comma": ("0,04", "i decimali vanno con il punto"),
    "empty": ("", "un numero con il punto decimale"),
    "three for two curves": ("0.1,0.2,0.3", "3 precisioni per 2 curve"),
}


@pytest.mark.parametrize("sigma, words", BAD.values(), ids=BAD.keys())
@pytest.mark.parametrize("command, output", [("esporta", "out.json"), ("pagina", "out.html")])
def test_bad_sigma_is_refused_before_anything_is_written(root, run_copy, command, output, sigma, words):
    before = sorted(os.listdir(run_copy))
    r = companion(root, [command, ".", output, f"--sigma={sigma}"], run_copy)
    assert r.returncode == 1, r.stderr
    assert words in r.stderr and len(r.stderr.strip().splitlines()) == 1, r.stderr
    assert sorted(os.listdir(run_copy)) == before


def test_sigma_with_a_csv_is_refused(root, run_copy):
    r = companion(root, ["esporta", ".", "out.csv", "--sigma", "0.05"], run_copy)
    assert r.returncode == 1 and "--sigma vale solo per un file .json" in r.stderr
    assert not os.path.exists(os.path.join(run_copy, "out.csv"))


def test_a_broken_record_is_refused_naming_it(root, run_copy, tmp_path):
    folder = str(tmp_path / "run")
    shutil.copytree(run_copy, folder)
    with open(os.path.join(folder, "precisione.txt"), "w") as f:
        f.write("0.1,zero\n")
    r = companion(root, ["esporta", folder, str(tmp_path / "out.json")], str(tmp_path))
    assert r.returncode == 1 and "precisione.txt" in r.stderr and "adatta" in r.stderr
    assert not os.path.exists(tmp_path / "out.json")


@pytest.fixture(scope="module")
def fitted(root, orbilla, tmp_path_factory):
    """adatta on the two-curve example with a precision for each curve."""
    work = str(tmp_path_factory.mktemp("adatta"))
    shutil.copy(os.path.join(root, "examples", "duecurve.dxf"), work)
    r = companion(root, ["adatta", "duecurve.dxf", "--programma", orbilla, "--sigma", "0.04,0.05"], work)
    assert r.returncode == 0, r.stderr
    return os.path.join(work, "duecurve"), r.stdout


def page_section(text):
    return re.search(r"<h2>Test globale della varianza</h2>(.*?)<h2>", text, re.S).group(1)


def test_adatta_records_the_precision_for_later_commands(root, fitted, tmp_path):
    """adatta's JSON, page and summary carry the test; esporta and pagina
    run alone on the folder, without --sigma, give the same."""
    folder, summary = fitted
    with open(os.path.join(folder, "precisione.txt")) as f:
        assert [float(v) for v in f.read().strip().split(",")] == [0.04, 0.05]
    with open(os.path.join(folder, "duecurve.json")) as f:
        test = json.load(f)["variance_test"]
    assert test["sigma"] == [0.04, 0.05] and test["weighted"] is True
    assert test["verdict"] in VERDICT_WORDS and test["verdict_text"] in summary
    r = companion(root, ["esporta", folder, str(tmp_path / "alone.json")], str(tmp_path))
    assert r.returncode == 0, r.stderr
    with open(tmp_path / "alone.json") as f:
        assert json.load(f)["variance_test"] == test
    r = companion(root, ["pagina", folder, str(tmp_path / "alone.html")], str(tmp_path))
    assert r.returncode == 0, r.stderr
    with open(os.path.join(folder, "duecurve.html")) as f, open(tmp_path / "alone.html") as g:
        mine, alone = page_section(f.read()), page_section(g.read())
    assert mine == alone and f'data-chiave="variance_test.ratio">{json.dumps(test["ratio"])}<' in alone


def test_sigma_on_the_command_line_wins_over_the_record(root, fitted, tmp_path):
    folder, _ = fitted
    r = companion(root, ["esporta", folder, str(tmp_path / "one.json"), "--sigma", "0.5"], str(tmp_path))
    assert r.returncode == 0, r.stderr
    with open(tmp_path / "one.json") as f:
        test = json.load(f)["variance_test"]
    assert test["sigma"] == [0.5, 0.5] and test["weighted"] is False and test["verdict"] == "too_small"


def test_adatta_refuses_a_count_that_is_not_the_curves(root, orbilla, tmp_path):
    shutil.copy(os.path.join(root, "examples", "duecurve.dxf"), tmp_path)
    r = companion(root, ["adatta", "duecurve.dxf", "--programma", orbilla, "--sigma", "0.1,0.2,0.3"], str(tmp_path))
    assert r.returncode == 1 and "3 precisioni per 2 curve" in r.stderr
    assert not os.path.exists(tmp_path / "duecurve")


def test_each_round_keeps_its_curves_precision_and_a_later_run_drops_it(root, orbilla, tmp_path):
    """With --scarta-curve the frame (curve 4 of the examples' sviste.dxf) is
    left out: the last round's record and test have the three curves'
    precisions, giro1's all four. A later run without --sigma leaves no
    record behind to speak of it."""
    shutil.copy(os.path.join(root, "examples", "sviste.dxf"), tmp_path)
    folder = tmp_path / "sviste"
    r = companion(root, ["adatta", "sviste.dxf", "--programma", orbilla, "--scarta", "--scarta-curve",
                         "--sigma", "0.05,0.06,0.07,9"], str(tmp_path))
    assert r.returncode == 0, r.stderr
    for where, want in ((folder, [0.05, 0.06, 0.07]), (folder / "giro1", [0.05, 0.06, 0.07, 9.0])):
        assert (where / "precisione.txt").read_text() == ",".join(map(repr, want)) + "\n"
        assert json.loads((where / "sviste.json").read_text())["variance_test"]["sigma"] == want
    r = companion(root, ["adatta", "sviste.dxf", "--programma", orbilla, "--sovrascrivi"], str(tmp_path))
    assert r.returncode == 0, r.stderr
    assert not (folder / "precisione.txt").exists()
    assert json.loads((folder / "sviste.json").read_text())["variance_test"] is None
