"""The shipped examples run as the README says, from a folder beside
examples/, and fit the family examples/make_examples.py drew them from.

Truth (make_examples.py): centre (120, 85), rotation 25 degrees, focal
distance 30, semi-major axes 50 and 70 (duecurve.dxf) and 60 (unacurva.dat).
The points carry Gaussian noise (0.05 and 0.02 per coordinate), so the fit
can only come within a few times the spread that noise gives; the
tolerances below are about four times that spread. The RMS must be of the
size of the noise itself.

The coefficient file ripresa.coe is what the two-curve run writes, and
re-running from it must reproduce that run's report and drawing byte for
byte: it names duecurve.dxf and holds the same starting values."""
import os

import pytest

from runs import OUTPUTS, runexample
from program_texts import Report, readlines

# answers, semi-major axes, noise, tolerance on lengths, on the rotation (degrees)
CASES = [
    ("duecurve.risposte", {1: 50.0, 2: 70.0}, 0.05, 0.05, 0.1),
    ("unacurva.risposte", {1: 60.0}, 0.02, 0.05, 0.3),
    ("ripresa.risposte", {1: 50.0, 2: 70.0}, 0.05, 0.05, 0.1),
]


def readbytes(path):
    with open(path, "rb") as f:
        return f.read()


def runfiles(orbilla, root, top, answers):
    """Runs the example with `answers` under `top`; the run folder, after
    asserting that it ended normally and without warnings."""
    folder, r = runexample(orbilla, root, top, answers)
    assert r.rc == 0, f"{answers}: exit status {r.rc}, {r.errtext.strip()}"
    assert r.errtext == "", f"{answers}: a shipped example warns: {r.errtext!r}"
    return folder


@pytest.mark.parametrize("answers, axes, noise, tol, rottol", CASES, ids=[c[0] for c in CASES])
def test_example_fits_the_family_it_was_drawn_from(orbilla, root, scratch, answers, axes, noise, tol, rottol):
    folder = runfiles(orbilla, root, scratch, answers)
    rep = Report(readlines(os.path.join(folder, "orbilla.txt")))
    c, cx, cy, theta, fitted = rep.family()
    rot = rep.final["Rotazione in gradi"]
    assert abs(cx - 120) <= tol and abs(cy - 85) <= tol, f"centre ({cx}, {cy})"
    assert abs(rot - 25) <= rottol, f"rotation {rot} degrees"
    assert abs(c - 30) <= tol, f"focal distance {c}"
    assert sorted(fitted) == sorted(axes) and all(abs(fitted[k] - a) <= tol for k, a in axes.items()), \
        f"semi-major axes {fitted}"
    assert 0.5 * noise <= rep.sqm <= 1.5 * noise, f"RMS {rep.sqm} against noise {noise}"


def test_rerun_from_the_shipped_coefficient_file_reproduces_the_run(orbilla, root, tmp_path):
    (tmp_path / "due").mkdir()
    (tmp_path / "ripresa").mkdir()
    due = runfiles(orbilla, root, str(tmp_path / "due"), "duecurve.risposte")
    again = runfiles(orbilla, root, str(tmp_path / "ripresa"), "ripresa.risposte")
    assert readbytes(os.path.join(root, "examples", "ripresa.coe")) == readbytes(os.path.join(due, "orbilla.coe")), \
        "ripresa.coe is the coefficient file the two-curve run writes"
    for name in OUTPUTS:
        assert readbytes(os.path.join(again, name)) == readbytes(os.path.join(due, name)), \
            f"re-run from ripresa.coe reproduces {name}"
