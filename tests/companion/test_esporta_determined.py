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
    ("eccentric pair put back by orbilla", 98.0, 98.0, (100.0, 130.0), 8, True, ["search_put_back"], [],
     "orbilla ha riportato la ricerca sul punto migliore"),
    ("eccentric curve ending with its axis below c", 98.0, 98.0, (100.0,), 40, False, ["axis_not_above_focus"], [],
     "il semiasse maggiore della curva 1 non supera la distanza centro fuoco"),
]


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


def test_adatta_says_it_first_and_warns(orbilla, root, tmp_path):
    # The eccentric pair from its own estimate: orbilla puts its search
    # back, and adatta hands its warnings to the export.
    fitted(orbilla, tmp_path, 98.0, (100.0, 130.0), 8, 13, 98.0)
    p = subprocess.run([os.path.join(root, "companion", "orbilla-dxf"), "adatta", "curve.dxf", "--cartella", "fit",
                        "--programma", orbilla], cwd=str(tmp_path), capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    summary = p.stdout.split("\n\n", 1)[1].splitlines()
    assert summary[0] == ("Risultato di orbilla in fit: NON DETERMINATO (ricerca riportata al punto migliore "
                          "valutato)"), summary[0]
    assert WARNING + "orbilla ha riportato la ricerca sul punto migliore" in p.stderr
    assert json.load(open(tmp_path / "fit" / "curve.json"))["reasons"] == ["search_put_back"]
