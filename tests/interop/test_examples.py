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
byte: it names duecurve.dxf and holds the same starting values.

Usage: test_examples.py ORBILLA REPO_ROOT"""
import os
import sys

from pyharness import Report, check, finish, readlines, runexample, scratch

# answers, semi-major axes, noise, tolerance on lengths, on the rotation (degrees)
CASES = [
    ("duecurve.risposte", {1: 50.0, 2: 70.0}, 0.05, 0.05, 0.1),
    ("unacurva.risposte", {1: 60.0}, 0.02, 0.05, 0.3),
    ("ripresa.risposte", {1: 50.0, 2: 70.0}, 0.05, 0.05, 0.1),
]


def readbytes(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    binary, root = sys.argv[1], sys.argv[2]
    outputs = {}
    for answers, axes, noise, tol, rottol in CASES:
        with scratch() as top:
            folder, r = runexample(binary, root, top, answers)
            rc, err = r.rc, r.errtext
            if not check(rc == 0, f"{answers}: exit status {rc}, {err.strip()}"):
                continue
            check(err == "", f"{answers}: a shipped example warns: {err!r}")
            files = {name: readbytes(os.path.join(folder, name)) for name in ("orbilla.txt", "orbilla.coe", "orbilla.dxf")}
            outputs[answers] = files
            rep = Report(readlines(os.path.join(folder, "orbilla.txt")))
            c, cx, cy, theta, fitted = rep.family()
            rot = rep.final["Rotazione in gradi"]
            check(abs(cx - 120) <= tol and abs(cy - 85) <= tol, f"{answers}: centre ({cx}, {cy})")
            check(abs(rot - 25) <= rottol, f"{answers}: rotation {rot} degrees")
            check(abs(c - 30) <= tol, f"{answers}: focal distance {c}")
            check(sorted(fitted) == sorted(axes) and all(abs(fitted[k] - a) <= tol for k, a in axes.items()),
                  f"{answers}: semi-major axes {fitted}")
            check(0.5 * noise <= rep.sqm <= 1.5 * noise, f"{answers}: RMS {rep.sqm} against noise {noise}")

    due, again = outputs.get("duecurve.risposte"), outputs.get("ripresa.risposte")
    if check(due is not None and again is not None, "both two-curve runs finished"):
        check(readbytes(os.path.join(root, "examples", "ripresa.coe")) == due["orbilla.coe"],
              "ripresa.coe is the coefficient file the two-curve run writes")
        for name in ("orbilla.txt", "orbilla.coe", "orbilla.dxf"):
            check(again[name] == due[name], f"re-run from ripresa.coe reproduces {name}")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
