"""adatta's check of a run and `--scarta`, on the shipped drawing with
mis-clicks and a frame on the curves' layer (examples/make_sviste.py, which
lists the mis-clicks it made): the suspects named and listed, the frame
named as no curve of the family, and with --scarta (--scarta-curve) the fit
redone without them, back on the family the example is drawn from; a
drawing without blunders warns of nothing and gets no list."""
import csv
import json
import os
import shutil
import subprocess
import sys

import pytest

from program_texts import Report, readlines

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from make_sviste import MISCLICKS  # noqa: E402

# make_examples.py's family; make_sviste.py's axes.
CENTRE, ROTATION, FOCUS, AXES = (120.0, 85.0), 25.0, 30.0, (50.0, 70.0, 90.0)
COUNTS = (40, 55, 60, 4)


def adatta(root, cwd, name, *args):
    shutil.copy(os.path.join(root, "examples", name), cwd)
    return subprocess.run([os.path.join(root, "companion", "orbilla-dxf"), "adatta", name, *args],
                          cwd=cwd, capture_output=True, text=True, timeout=300)


def marked(folder, label):
    """The X Y of the points the fit picture of the run in `folder` marks with `label`."""
    import matplotlib.pyplot as plt
    import numpy as np

    from orbilla_dxf.pictures.fit_picture import run_figure
    fig, ax, _, _ = run_figure(os.path.join(folder, "orbilla.dxf"))
    found = [c.get_offsets() for c in ax.collections if c.get_label() == label]
    plt.close(fig)
    return {tuple(np.round(xy, 4)) for offsets in found for xy in offsets}


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def test_the_check_names_the_mis_clicks_and_the_frame(root, orbilla, scratch):
    p = adatta(root, scratch, "sviste.dxf", "--programma", orbilla)
    assert p.returncode == 0, p.stderr
    lines = p.stderr.splitlines()
    assert lines[-1] == "Avviso: 4 punti sospetti (curva 1: 1, curva 2: 2, curva 3: 1), vedi sospetti.csv"
    assert lines[0].startswith("Avviso: la curva 4 non sembra della famiglia: ha solo 4 punti; i suoi punti stanno "
                               "su 3 tratti quasi diritti, come un riquadro")
    assert len(lines) == 2
    listed = rows(os.path.join(scratch, "sviste", "sospetti.csv"))
    assert {(int(r["curve"]), int(r["number"])) for r in listed} == set(MISCLICKS)
    report = Report(readlines(os.path.join(scratch, "sviste", "orbilla.txt")))
    for r in listed:
        # The report's own row of the point: its coordinates and residual.
        x, y, residual, _ = report.listing[int(r["curve"])][int(r["number"]) - 1]
        assert (r["x"], r["y"], r["residual"]) == (x, y, residual)
        assert abs(float(r["statistic"])) > 4.4 and (float(r["statistic"]) > 0) == (float(residual) > 0)
    assert "sospetti.csv" in next(line for line in p.stdout.splitlines() if line.startswith("File: "))
    from orbilla_dxf.pictures.blunder_marks import LEFT_OUT_LABEL, SUSPECT_LABEL
    assert marked(os.path.join(scratch, "sviste"), SUSPECT_LABEL) == {(float(r["x"]), float(r["y"])) for r in listed}
    assert marked(os.path.join(scratch, "sviste"), LEFT_OUT_LABEL) == set()
    # esporta checks the run the same way and says so beside the standard errors.
    e = subprocess.run([os.path.join(root, "companion", "orbilla-dxf"), "esporta", "sviste", "sviste.json"],
                       cwd=scratch, capture_output=True, text=True, timeout=300)
    assert e.returncode == 0, e.stderr
    assert e.stderr.splitlines()[-1] == lines[-1]
    with open(os.path.join(scratch, "sviste.json")) as f:
        doc = json.load(f)
    keys = list(doc)
    assert keys[keys.index("standard_errors") + 1] == "standard_errors_with_suspects"
    assert doc["standard_errors_with_suspects"] is True
    assert {(s["curve"], s["number"]) for s in doc["suspects"]} == set(MISCLICKS)
    assert [s["curve"] for s in doc["stray_curves"]] == [4]
    assert doc["blunder_test"]["significance"] == 0.001


@pytest.mark.parametrize("args, curves, left", [
    (["--scarta", "--scarta-curve"], 3, set(MISCLICKS) | {(4, i) for i in range(1, 5)}),
    (["--scarta"], 4, set(MISCLICKS)),
])
def test_scarta_fits_again_without_them(root, orbilla, scratch, args, curves, left):
    p = adatta(root, scratch, "sviste.dxf", "--programma", orbilla, *args)
    assert p.returncode == 0, p.stderr
    folder = os.path.join(scratch, "sviste")
    out = rows(os.path.join(folder, "scartati.csv"))
    assert {(int(r["curve"]), int(r["number"])) for r in out} == left
    assert {r["round"] for r in out} == {"1"}
    # The first round kept whole in its subfolder, the last under the usual names.
    first = Report(readlines(os.path.join(folder, "giro1", "orbilla.txt")))
    assert [len(t) for t in first.listing.values()] == list(COUNTS)
    last = Report(readlines(os.path.join(folder, "orbilla.txt")))
    want = [n - sum(1 for k, _ in left if k == c) for c, n in enumerate(COUNTS, start=1)][:curves]
    assert [len(t) for t in last.listing.values()] == want
    c, cx, cy, _, axes = last.family()
    assert os.path.exists(os.path.join(folder, "curve_giro2.dxf")) and os.path.exists(os.path.join(folder, "curve.dxf"))
    assert "Giri: 2; lasciati fuori" in p.stdout
    from orbilla_dxf.pictures.blunder_marks import LEFT_OUT_LABEL
    assert marked(folder, LEFT_OUT_LABEL) == {(float(r["x"]), float(r["y"])) for r in out}
    if curves == 3:
        # Back on the family the example is drawn from, noise 0.05.
        assert abs(cx - CENTRE[0]) < 0.05 and abs(cy - CENTRE[1]) < 0.05 and abs(c - FOCUS) < 0.05
        assert abs(last.final["Rotazione in gradi"] - ROTATION) < 0.1
        assert all(abs(axes[k] - a) < 0.05 for k, a in enumerate(AXES, start=1))
        assert last.sqm < 0.08 and p.stderr == ""
        e = subprocess.run([os.path.join(root, "companion", "orbilla-dxf"), "esporta", "sviste", "pulita.json"],
                           cwd=scratch, capture_output=True, text=True, timeout=300)
        with open(os.path.join(scratch, "pulita.json")) as f:
            doc = json.load(f)
        assert e.stderr == "" and doc["standard_errors_with_suspects"] is False and doc["suspects"] == []
    else:
        assert p.stderr.startswith("Avviso: la curva 4 non sembra della famiglia: ")


@pytest.mark.parametrize("args, line", [
    # One round allowed leaves nothing out: the summary must not say there was nothing to leave out.
    (["--giri", "1"], "Giri: 1, nessun punto lasciato fuori; il limite di 1 giro (--giri) e' raggiunto con "
                      "4 punti ancora sospetti"),
    (["--giri", "1", "--scarta-curve"],
     "Giri: 1, nessun punto lasciato fuori; il limite di 1 giro (--giri) e' raggiunto con 4 punti ancora sospetti "
     "e 1 curva che non sembra della famiglia"),
    (["--giri", "2"], "Giri: 2; lasciati fuori 4 punti, vedi scartati.csv"),
])
def test_the_rounds_summary_agrees_with_the_warnings(root, orbilla, scratch, args, line):
    p = adatta(root, scratch, "sviste.dxf", "--programma", orbilla, "--scarta", *args)
    assert p.returncode == 0, p.stderr
    assert p.stdout.splitlines()[-1] == line
    suspects = "Avviso: 4 punti sospetti (curva 1: 1, curva 2: 2, curva 3: 1), vedi sospetti.csv"
    assert (suspects in p.stderr.splitlines()) == ("sospett" in line)
    folder = os.path.join(scratch, "sviste")
    assert os.path.exists(os.path.join(folder, "sospetti.csv")) == ("sospett" in line)
    assert len(rows(os.path.join(folder, "scartati.csv"))) == (0 if args[1] == "1" else 4)


def fake_round(counts, *, suspects=0, strays=0):
    """A round with curves of `counts` points, all kept, and that many suspects and stray curves."""
    from types import SimpleNamespace
    curves = [SimpleNamespace(points=[(0.0, 0.0)] * n) for n in counts]
    check = SimpleNamespace(suspects=[None] * suspects, strays=[None] * strays)
    return SimpleNamespace(curves=curves, origins=[(k, None) for k in range(len(counts))], check=check)


@pytest.mark.parametrize("last, count, curves_too, line", [
    # Rounds that stopped before the limit with suspects left: a curve all of whose points are suspects.
    (fake_round([3, 2], suspects=2), 1, False,
     "Giri: 1, nessun punto lasciato fuori; restano 2 punti ancora sospetti: ogni curva deve tenere almeno un punto"),
    (fake_round([3, 1], suspects=1, strays=2), 2, True,
     "Giri: 2; lasciato fuori 1 punto, vedi scartati.csv; restano 1 punto ancora sospetto e 2 curve che non "
     "sembrano della famiglia: ogni curva deve tenere almeno un punto e deve restare almeno una curva"),
    # Stray curves count only where --scarta-curve may leave them out.
    (fake_round([3, 2], strays=2), 1, False, "Giri: 1, nessun punto da scartare"),
])
def test_the_rounds_summary_says_why_suspects_stay(last, count, curves_too, line):
    from orbilla_dxf.commands.adatta import rounds_summary
    assert rounds_summary(fake_round([3, 2]), last, count, 5, curves_too=curves_too) == line


def test_scarta_again_over_an_earlier_run(root, orbilla, scratch):
    # The first run's list of suspects does not outlive a run that has none,
    # and a second run's giro1 replaces the first's, which a plain rename
    # refuses.
    folder = os.path.join(scratch, "sviste")
    plain = adatta(root, scratch, "sviste.dxf", "--programma", orbilla)
    assert plain.returncode == 0 and os.path.exists(os.path.join(folder, "sospetti.csv"))
    first = adatta(root, scratch, "sviste.dxf", "--programma", orbilla, "--scarta", "--sovrascrivi")
    assert first.returncode == 0, first.stderr
    assert not os.path.exists(os.path.join(folder, "sospetti.csv"))
    with open(os.path.join(folder, "giro1", "vecchio.txt"), "w") as f:
        f.write("of the first run\n")
    second = adatta(root, scratch, "sviste.dxf", "--programma", orbilla, "--scarta", "--scarta-curve", "--sovrascrivi")
    assert second.returncode == 0, second.stderr
    assert sorted(os.listdir(os.path.join(folder, "giro1"))) == sorted(
        ["orbilla.txt", "orbilla.coe", "orbilla.dxf", "console.txt", "avvisi.txt", "avvisi_corsa.json", "sviste.png",
         "sviste_cad.dxf", "sviste.html", "sviste.json", "sviste.csv", "sviste_scarti.png", "rapporto.pdf",
         "sospetti.csv"])
    assert len(rows(os.path.join(folder, "scartati.csv"))) == len(MISCLICKS) + 4
    assert not [name for name in os.listdir(folder) if name.startswith(".")]


def test_a_clean_drawing_gets_no_warning_and_no_list(root, orbilla, scratch):
    p = adatta(root, scratch, "duecurve.dxf", "--programma", orbilla)
    assert p.returncode == 0 and p.stderr == ""
    assert sorted(os.listdir(os.path.join(scratch, "duecurve"))) == sorted(
        ["curve.dxf", "curve.dxf.provenienza.json", "stima.coe", "orbilla.txt", "orbilla.coe", "orbilla.dxf",
         "console.txt", "avvisi.txt", "avvisi_corsa.json", "duecurve.png", "duecurve_cad.dxf",
         "duecurve_con_ellissi.dxf", "duecurve.html", "duecurve.json", "duecurve.csv", "duecurve_scarti.png",
         "rapporto.pdf"])


@pytest.mark.parametrize("args, message", [
    (["--scarta-curve"], "--scarta-curve vale solo con --scarta"),
    (["--scarta", "--giri", "0"], "--giri 0: serve almeno un giro"),
])
def test_refusals(root, scratch, args, message):
    p = adatta(root, scratch, "sviste.dxf", *args)
    assert p.returncode == 1 and p.stderr == f"orbilla-dxf: errore: {message}\n"
