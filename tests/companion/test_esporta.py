"""orbilla-dxf esporta turns a run's report into JSON and CSV for other
tools, and refuses a report that is not a whole one of a run that reached
its results.

The reference is the report itself, read back by the harness's own reader
(program_texts.Report), not by the companion's, and the input file; the foci are checked by the
property that defines them (every point of an ellipse has distances to the
two foci that sum to 2a), the starting values against the answers of the
shipped example, typed by hand below."""
import csv
import io
import json
import math
import os
import random
import shutil

import numpy as np
import pytest

from orbilla_dxf.model.family import Family
from orbilla_dxf.model.uncertainty import uncertainty
from runs import companion, run, runexample
from program_texts import Report, readlines
from ellipse_model import ellipse, onellipse

# examples/duecurve.risposte: centre, rotation, focal distance, semi-major axes.
START = {"cx": 118.0, "cy": 87.0, "rotation_deg_cw": 20.0, "c": 25.0, "a": [48.0, 72.0]}
MARKS = {"": "near", "*": "middle", "**": "far"}


@pytest.fixture(scope="module")
def example(orbilla, root, tmp_path_factory):
    """The two-curve example's run folder and its report read back."""
    folder, r = runexample(orbilla, root, str(tmp_path_factory.mktemp("esporta")), "duecurve.risposte")
    assert r.rc == 0, r.errtext
    return folder, Report(readlines(os.path.join(folder, "orbilla.txt")))


def export(root, folder, *args):
    return companion(root, ["esporta", *args], folder)


def input_curves(folder):
    """The example's points, from its input drawing."""
    from example_inputs import dxfcurves
    return dxfcurves(os.path.join(folder, "..", "examples", "duecurve.dxf"))


def harness_rms(p, curves):
    """The RMS of the family p = (c, cx, cy, rotation in radians, axes...)
    by the harness's bisection, not the companion's."""
    from ellipse_model import signeddistance, toframe
    c, cx, cy, th = p[:4]
    d = [signeddistance(abs(a), math.sqrt(abs(a * a - c * c)), *toframe(cx, cy, th, x, y))
         for a, pts in zip(p[4:], curves) for x, y in pts]
    return math.sqrt(sum(v * v for v in d) / len(d))


def test_json_holds_the_reports_values_and_the_foci(root, example):
    folder, rep = example
    p = export(root, folder, ".", "out.json")
    assert p.returncode == 0 and p.stderr == "", p.stderr
    doc = json.load(open(os.path.join(folder, "out.json")))
    c, cx, cy, theta, axes = rep.family()
    assert doc["version"] == 1 and doc["input"] == "../examples/duecurve.dxf"
    assert doc["npt"] == [40, 55] and doc["rms"] == rep.sqm
    shared = doc["shared"]
    assert (shared["c"], shared["cx"], shared["cy"]) == (c, cx, cy)
    assert shared["rotation_deg_cw"] == rep.final["Rotazione in gradi"] == -shared["rotation_deg_ccw"]
    assert shared["rotation_rad"] == pytest.approx(theta, abs=1e-15)
    assert len(doc["curves"]) == 2
    for k, curve in enumerate(doc["curves"], start=1):
        assert curve["a"] == axes[k] and curve["b"] == rep.final[("minore", k)]
        assert curve["rms"] == rep.curvesqm[k]
        marks = [MARKS[row[3]] for row in rep.listing[k]]
        assert curve["classes"] == {name: marks.count(name) for name in MARKS.values()}
        f1, f2 = curve["foci"]
        for t in (0.0, 1.0, 2.5, 4.0):
            x, y = onellipse(cx, cy, theta, curve["a"], curve["b"], t)
            assert math.dist((x, y), f1) + math.dist((x, y), f2) == pytest.approx(2 * curve["a"], abs=1e-6)


def test_json_errors_and_start(root, example):
    folder, _ = example
    export(root, folder, folder, "out.json")
    doc = json.load(open(os.path.join(folder, "out.json")))
    assert doc["well_determined"] is True and 1 <= doc["condition"] < 1e12
    assert doc["degrees_of_freedom"] == 95 - 6
    errors = doc["standard_errors"]
    # Noise 0.05 on 95 points: errors of lengths in hundredths, none zero.
    for key in ("c", "cx", "cy"):
        assert 1e-4 < errors[key] < 0.1, (key, errors[key])
    assert len(errors["a"]) == 2 and all(1e-4 < e < 0.1 for e in errors["a"])
    corr = doc["correlation"]
    assert len(corr) == 6 and all(len(row) == 6 for row in corr)
    for i in range(6):
        assert corr[i][i] == pytest.approx(1.0, abs=1e-12)
        for j in range(6):
            assert corr[i][j] == pytest.approx(corr[j][i], abs=1e-12) and abs(corr[i][j]) <= 1 + 1e-12
    start = dict(doc["start"])
    # The RMS where orbilla's search starts: the typed values plus its
    # offset of 1.111e-05 on each (the rotation in radians), measured with
    # the harness's own distance.
    offset = 1.111e-05
    at = [START["c"] + offset, START["cx"] + offset, START["cy"] + offset,
          math.radians(START["rotation_deg_cw"]) + offset] + [a + offset for a in START["a"]]
    assert start.pop("rms") == pytest.approx(harness_rms(at, input_curves(folder)), rel=1e-9)
    assert start == dict(START, source="orbilla.coe")
    assert doc["warnings"] == [] and doc["reasons"] == [] and doc["undetermined"] == []


def test_start_from_the_report_when_the_coefficient_file_is_another_runs(root, example, tmp_path):
    folder, _ = example
    shutil.copy(os.path.join(folder, "orbilla.txt"), tmp_path)
    with open(tmp_path / "orbilla.coe", "wb") as f:
        f.write(b"altro.dxf\r\n6\r\n  25.0\r\n 118.0\r\n  87.0\r\n  20.0\r\n  48.0\r\n  72.0\r\n")
    p = export(root, str(tmp_path), ".", "out.json")
    assert p.returncode == 0, p.stderr
    start = json.load(open(tmp_path / "out.json"))["start"]
    assert {k: v for k, v in start.items() if k != "rms"} == dict(START, source="orbilla.txt")


def test_warnings_of_a_run(orbilla, root, tmp_path):
    # Four points of one curve: fewer points than parameters, which orbilla
    # warns of; the fit is then not determined either.
    with open(tmp_path / "quattro.dat", "w", newline="") as f:
        f.write("4\r\n10 0\r\n0 6\r\n-10 0\r\n0 -6\r\n")
    r = run(orbilla, str(tmp_path), ["quattro.dat", "0", "0", "1", "5", "9"])
    assert r.rc == 0 and "Avviso: " in r.errtext
    (tmp_path / "avvisi.txt").write_bytes(r.err)
    p = export(root, str(tmp_path), ".", "out.json", "--avvisi", "avvisi.txt")
    assert p.returncode == 0, p.stderr
    doc = json.load(open(tmp_path / "out.json"))
    want = [line[len("Avviso: "):] for line in r.errtext.splitlines() if line.startswith("Avviso: ")]
    assert doc["warnings"] == want and any("parametri" in w for w in want)
    assert doc["well_determined"] is False and doc["standard_errors"] is None and doc["correlation"] is None
    assert doc["degrees_of_freedom"] == 4 - 5 and doc["reasons"] == ["too_few_points"]


@pytest.mark.parametrize("excel, sep, comma", [(False, ",", "."), (True, ";", ",")], ids=["plain", "excel"])
def test_csv_has_a_row_per_point_as_the_report(root, example, excel, sep, comma):
    folder, rep = example
    p = export(root, folder, "orbilla.txt", "out.csv", *(["--excel"] if excel else []))
    assert p.returncode == 0 and p.stderr == "", p.stderr
    data = open(os.path.join(folder, "out.csv"), "rb").read()
    assert data.count(b"\r\n") == data.count(b"\n") == 1 + 95
    rows = list(csv.reader(io.StringIO(data.decode("ascii"), newline=""), delimiter=sep))
    assert rows[0] == ["curve", "number", "x", "y", "residual", "class"]
    want = [[str(k), str(j), x.replace(".", comma), y.replace(".", comma), r.replace(".", comma), MARKS[mark]]
            for k in sorted(rep.listing) for j, (x, y, r, mark) in enumerate(rep.listing[k], start=1)]
    assert rows[1:] == want


def cut(folder, name, keep):
    data = open(os.path.join(folder, "orbilla.txt"), "rb").read()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(keep(data))


def lines(n):
    return lambda data: b"".join(data.splitlines(keepends=True)[:n])


@pytest.fixture(scope="module")
def refusals(orbilla, example):
    """Reports that must be refused, beside the example's."""
    folder, _ = example
    cut(folder, "mezzariga.txt", lambda data: data[:-5])   # inside curve 2's RMS line
    cut(folder, "tabella.txt", lines(200))                 # inside curve 2's table
    cut(folder, "finali.txt", lines(121))                  # in the final values block
    cut(folder, "rapporto.csv", lambda data: data)
    # A run with no point read (exit status 207) leaves its header and echo.
    os.mkdir(os.path.join(folder, "fallita"))
    with open(os.path.join(folder, "fallita", "vuota.dat"), "wb") as f:
        f.write(b"0\r\n")
    r = run(orbilla, os.path.join(folder, "fallita"), ["vuota.dat", ""])
    assert r.rc == 207 and os.path.exists(os.path.join(folder, "fallita", "orbilla.txt"))
    with open(os.path.join(folder, "errore.txt"), "w") as f:
        f.write("Avviso: qualcosa\nErrore 205: overflow aritmetico\n")
    return folder


# name, arguments, words the message must hold, file that must not appear
REFUSED = [
    ("not a report", ["orbilla.dxf", "o.json"], ["non e' un rapporto di orbilla"], "o.json"),
    ("cut in a line", ["mezzariga.txt", "o.csv"], ["tronco", "non e' finita"], "o.csv"),
    ("cut in a table", ["tabella.txt", "o.csv"], ["tronco", "curva 2"], "o.csv"),
    ("cut in the final values", ["finali.txt", "o.json"], ["tronco"], "o.json"),
    ("failed run", ["fallita", "o.json"], ["non e' arrivata ai valori"], "o.json"),
    ("missing", ["manca", "o.json"], ["'manca' non esiste"], "o.json"),
    ("other ending", [".", "o.txt"], [".json, .csv, .gpkg o .geojson"], "o.txt"),
    ("excel for JSON", [".", "o.json", "--excel"], ["--excel", ".csv"], "o.json"),
    ("warnings for CSV", [".", "o.csv", "--avvisi", "errore.txt"], ["--avvisi", ".json"], "o.csv"),
    ("missing warnings", [".", "o.json", "--avvisi", "nessuno.txt"], ["'nessuno.txt' non esiste"], "o.json"),
    ("run that ended on a fault", [".", "o.json", "--avvisi", "errore.txt"], ["finita con un errore"], "o.json"),
    ("over the report", ["rapporto.csv", "rapporto.csv"], ["anche un file d'ingresso"], None),
]


@pytest.mark.parametrize("args, words, absent", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refusals(root, refusals, args, words, absent):
    before = open(os.path.join(refusals, "orbilla.txt"), "rb").read()
    p = export(root, refusals, *args)
    assert p.returncode == 1 and p.stdout == ""
    assert p.stderr.startswith("orbilla-dxf: errore: ") and p.stderr.count("\n") == 1, p.stderr
    assert all(w in p.stderr for w in words), p.stderr
    assert absent is None or not os.path.exists(os.path.join(refusals, absent))
    for name in ("orbilla.txt", "rapporto.csv"):
        assert open(os.path.join(refusals, name), "rb").read() == before


def test_a_report_with_lf_line_ends_is_read_as_it_is(root, example, tmp_path):
    folder, _ = example
    data = open(os.path.join(folder, "orbilla.txt"), "rb").read()
    (tmp_path / "orbilla.txt").write_bytes(data.replace(b"\r\n", b"\n"))
    for where in (folder, str(tmp_path)):
        assert export(root, where, ".", "lf.csv").returncode == 0
    assert open(tmp_path / "lf.csv", "rb").read() == open(os.path.join(folder, "lf.csv"), "rb").read()


def pointsfrom(root, folder):
    assert export(root, folder, ".", "from.json").returncode == 0
    return json.load(open(os.path.join(folder, "from.json")))


def test_standard_errors_take_the_inputs_own_precision(orbilla, root, tmp_path):
    """Points with eight decimals: the errors are those of the input's
    points, not of the report's six decimals, which move them by about
    1e-5 here."""
    rng = random.Random(11)
    pts = ellipse((30.0, 120.0, 85.0, 25.0), 60.0, 40, rng, 0.05)
    with open(tmp_path / "fine.dat", "w", newline="") as f:
        f.write(f"{len(pts)} punti con otto decimali\r\n" + "".join(f"{x:.8f} {y:.8f}\r\n" for x, y in pts))
    r = run(orbilla, str(tmp_path), ["fine.dat", "118", "86", "22", "28", "59"])
    assert r.rc == 0, r.errtext
    doc = pointsfrom(root, str(tmp_path))
    rep = Report(readlines(str(tmp_path / "orbilla.txt")))
    c, cx, cy, theta, axes = rep.family()
    fam = Family(c=c, cx=cx, cy=cy, rotation=math.radians(rep.final["Rotazione in gradi"]), a=(axes[1],))
    full = uncertainty(fam, [np.array([(float(f"{x:.8f}"), float(f"{y:.8f}")) for x, y in pts])])
    shown = uncertainty(fam, [np.array([(float(x), float(y)) for x, y, _, _ in rep.listing[1]])])
    got = doc["standard_errors"]["a"][0]
    assert doc["points_from"] == "input"
    assert got == pytest.approx(full.standard_errors[4], rel=1e-12)
    assert got != pytest.approx(shown.standard_errors[4], rel=1e-9)


@pytest.mark.parametrize("change, source", [
    (None, "input"),
    (lambda data: data.replace(b"165.2423", b"165.2433"), "report"),   # a point moved since the run
    (lambda data: data.replace(b"SEQEND", b"SEQEND\r\n  0\r\nPOLYLINE\r\n  0\r\nSEQEND", 1), "report"),
    ("remove", "report"),
    # Beyond the size a drawing of its 95 points can have: not even read.
    (lambda data: b"999\r\n" + b"x" * (2 << 20) + b"\r\n" + data, "report"),
], ids=["the run's input", "changed", "another curve", "missing", "too large for its points"])
def test_input_used_only_when_it_holds_the_reports_points(root, example, tmp_path, change, source):
    folder, _ = example
    shutil.copytree(os.path.join(folder, ".."), tmp_path / "copia")
    run_folder = str(tmp_path / "copia" / os.path.basename(folder))
    path = os.path.join(run_folder, "../examples/duecurve.dxf")
    if change == "remove":
        os.remove(path)
    elif change is not None:
        data = open(path, "rb").read()
        with open(path, "wb") as f:
            f.write(change(data))
    assert pointsfrom(root, run_folder)["points_from"] == source
