"""esporta never exports a run that is no determined result as one: the
circle, whose focal distance, rotation and axis the points cannot fix, and
very eccentric families, whose search orbilla put back or which end with
an axis below the focal distance. Each is drawn here (fixed seeds), run
through orbilla from the family's own values and exported; the reasons,
the errors withheld and the warning line on standard error are checked,
with and without orbilla's warnings."""
import json
import os
import random
import subprocess

import ezdxf
import pytest

from ellipse_model import ellipse
from families import sqm
from program_texts import Report, readlines
from runs import companion, run

WARNING = "Avviso: "
CENTRE, DEGREES = (10.0, -20.0), 23.0


def fitted(orbilla, folder, c, axes, n, seed, typed):
    """The drawing of `axes` of the family with focal distance c, n points
    each with noise 0.05, fitted by orbilla from that family with the focal
    distance `typed`; its warnings kept in avvisi.txt."""
    rng = random.Random(seed)
    doc = ezdxf.new("R12")
    for a in axes:
        doc.modelspace().add_polyline2d(ellipse((c, *CENTRE, DEGREES), a, n, rng, 0.05))
    doc.saveas(folder / "curve.dxf")
    r = run(orbilla, str(folder), ["curve.dxf", str(CENTRE[0]), str(CENTRE[1]), str(DEGREES), repr(typed)] +
            [repr(a) for a in axes])
    assert r.rc == 0, r.errtext
    (folder / "avvisi.txt").write_bytes(r.err)
    return r.errtext


# name, c, the c typed, axes, points per curve, with orbilla's warnings,
# reasons, undetermined, the start of the one warning line esporta writes.
# (A focal distance typed as 0 would leave the search a step of 0 on it.
# On the circle of seed 13 orbilla's search ends with c at 0.76; on other
# drawings it runs c down to 0, where the fit is refused as ill-conditioned.)
CASES = [
    ("circle", 0.0, 2.0, (50.0,), 100, False, ["undetermined_parameters"], ["c", "rotation", "a1"],
     "errori standard non affidabili, e non dati, per c, rotation, a1"),
]
# Very eccentric families whose run is no optimum: name, c, the c typed,
# axes, points per curve, whether orbilla's warnings are given, the
# reasons of the check of the run's end, how its search ended.
ECCENTRIC = [
    ("eccentric pair put back by orbilla", 98.0, 98.0, (100.0, 130.0), 8, True,
     ["search_put_back", "gradient"], "put_back"),
    ("the same, without orbilla's warnings", 98.0, 98.0, (100.0, 130.0), 8, False,
     ["search_put_back", "gradient"], "put_back"),
    ("eccentric curve ending with its axis below c", 98.0, 98.0, (100.0,), 40, False,
     ["axis_not_above_focus"], "settled"),
]
COMPANION_WARNING = "i valori finali di orbilla non sono un ottimo verificato"


@pytest.mark.parametrize("name, c, typed, axes, n, known, reasons, listed, warning", CASES,
                         ids=[k[0] for k in CASES])
def test_export_says_why_it_is_not_determined(orbilla, root, tmp_path, name, c, typed, axes, n, known, reasons,
                                              listed, warning):
    fitted(orbilla, tmp_path, c, axes, n, 13, typed)
    p = companion(root, ["esporta", ".", "out.json"] + (["--avvisi", "avvisi.txt"] if known else []), str(tmp_path))
    assert p.returncode == 0, p.stderr
    doc = json.load(open(tmp_path / "out.json"))
    assert doc["well_determined"] is False
    assert doc["reasons"] == reasons and doc["undetermined"] == listed
    lines = p.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(WARNING + warning), lines
    assert "non determinati bene" in p.stdout
    errors = doc["standard_errors"]
    if listed:
        # The centre's errors are still given, the others withheld.
        assert errors["c"] is None and errors["rotation_deg_cw"] is None and errors["a"] == [None]
        assert 0 < errors["cx"] < 0.05 and 0 < errors["cy"] < 0.05
        assert doc["correlation"] is not None
    else:
        assert errors is None and doc["correlation"] is None


@pytest.mark.parametrize("name, c, typed, axes, n, known, reasons, end", ECCENTRIC, ids=[k[0] for k in ECCENTRIC])
def test_a_run_off_the_optimum_gives_the_companions_values(orbilla, root, tmp_path, name, c, typed, axes, n, known,
                                                           reasons, end):
    # The report alone says how the search ended; the polished values are
    # the result, on the proper branch and never worse, orbilla's beside.
    fitted(orbilla, tmp_path, c, axes, n, 13, typed)
    p = companion(root, ["esporta", ".", "out.json"] + (["--avvisi", "avvisi.txt"] if known else []), str(tmp_path))
    assert p.returncode == 0, p.stderr
    doc = json.load(open(tmp_path / "out.json"))
    optimum = doc["optimum"]
    assert optimum["verified"] is False and optimum["reasons"] == reasons and optimum["search_end"] == end
    assert doc["values_from"] == "companion"
    rep = Report(readlines(str(tmp_path / "orbilla.txt")))
    assert doc["orbilla_run"]["shared"]["c"] == rep.final["Distanza fuoco centro"]
    assert doc["orbilla_run"]["rms"] == rep.sqm
    assert all(curve["a"] > doc["shared"]["c"] for curve in doc["curves"])
    assert optimum["polished"]["rms"] == doc["rms"] <= doc["orbilla_run"]["rms"] * (1 + 1e-8)
    # The companion's values are the proper-branch optimum: their RMS by the
    # harness's own distance, and no more than a fraction of their error
    # from the family (c within a few errors of the truth).
    s = doc["shared"]
    x = [s["c"], s["cx"], s["cy"], s["rotation_rad"], *(curve["a"] for curve in doc["curves"])]
    drawn = [[(v.dxf.location.x, v.dxf.location.y) for v in e.vertices]
             for e in ezdxf.readfile(tmp_path / "curve.dxf").modelspace().query("POLYLINE")]
    assert sqm(x, drawn) == pytest.approx(doc["rms"], rel=1e-9)
    assert abs(s["c"] - c) < 4 * doc["standard_errors"]["c"]
    # The weighted fit starts from the result: one curve has one noise, and
    # its values are the result's, not orbilla's run beside them.
    if len(axes) == 1:
        w = doc["weighted"]
        assert w["equal_noise"] and w["shared"]["c"] == s["c"] and w["curves"][0]["a"] == doc["curves"][0]["a"]
    lines = p.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(WARNING + COMPANION_WARNING), lines
    assert p.stdout.splitlines()[1].startswith("Ottimo di orbilla non verificato")


def test_adatta_polishes_and_runs_orbilla_again(orbilla, root, tmp_path):
    # The eccentric pair from its own estimate: orbilla puts its search
    # back; adatta keeps that run in prima_corsa, runs orbilla again from
    # the polished values, and that run too is put back on its start.
    fitted(orbilla, tmp_path, 98.0, (100.0, 130.0), 8, 13, 98.0)
    p = subprocess.run([os.path.join(root, "companion", "orbilla-dxf"), "adatta", "curve.dxf", "--cartella", "fit",
                        "--programma", orbilla], cwd=str(tmp_path), capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    fit = tmp_path / "fit"
    first = Report(readlines(str(fit / "prima_corsa" / "orbilla.txt")))
    second = Report(readlines(str(fit / "orbilla.txt")))
    doc = json.load(open(fit / "curve.json"))
    assert doc["values_from"] == "companion" and doc["optimum"]["search_end"] == "put_back"
    # The second run started from the polished values in rifinita.coe.
    polished = [float(v) for v in (fit / "rifinita.coe").read_text().split()[2:]]
    started = [float(v) for v in (fit / "orbilla.coe").read_text().split()[2:]]
    assert started == pytest.approx(polished, abs=1e-9) and polished[0] == pytest.approx(doc["shared"]["c"])
    assert doc["rms"] < first.sqm and doc["rms"] < second.sqm
    summary = p.stdout.split("\n\n", 1)[1].splitlines()
    assert any(line.startswith("Ottimo di orbilla non verificato (ricerca riportata") for line in summary), summary
    assert "prima_corsa" in summary[-2] and "rifinita.coe" in summary[-2]
