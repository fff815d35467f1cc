"""Fits of a known family: orbilla run from near it, and how the fit
departs from it."""
import os

from program_texts import Report, readlines
from runs import run


def fitfamily(binary, folder, name, family, axes):
    """Runs orbilla in `folder` on the input `name`, starting a little off
    `family` and `axes`; returns (exit status, standard error, Report or None)."""
    c, cx, cy, rot = family
    answers = [name, str(cx - 2), str(cy + 2), str(rot - 5), str(c - 5)] + [str(a - 2) for a in axes]
    r = run(binary, folder, answers)
    if r.rc != 0:
        return r.rc, r.errtext, None
    return r.rc, r.errtext, Report(readlines(os.path.join(folder, "orbilla.txt")))


def familyfaults(rep, family, axes, tol, rottol):
    """How the fitted family departs from the one drawn, beyond `tol` on
    lengths and `rottol` degrees on the rotation: a list of texts, empty when
    it is recovered."""
    c, cx, cy, theta, fitted = rep.family()
    out = []
    if abs(cx - family[1]) > tol or abs(cy - family[2]) > tol:
        out.append(f"centre ({cx}, {cy}) against ({family[1]}, {family[2]})")
    if abs(c - family[0]) > tol:
        out.append(f"focal distance {c} against {family[0]}")
    if abs(rep.final["Rotazione in gradi"] - family[3]) > rottol:
        out.append(f"rotation {rep.final['Rotazione in gradi']} against {family[3]}")
    want = dict(enumerate(axes, start=1))
    if sorted(fitted) != sorted(want) or any(abs(fitted[k] - a) > tol for k, a in want.items()):
        out.append(f"semi-major axes {fitted} against {want}")
    return out
