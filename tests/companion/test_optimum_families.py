"""The result is the optimum on eccentric families: single curves of c/a 0.9
to 0.995 (whole ellipses and short arcs) and families whose inner curve is
thin (b/a 0.1 to 0.42), drawn by eccentric.py.

Each case is estimated as stima does, run through orbilla, then through
adatta's polish round (the check of the run's end, the polish where it
fails, orbilla again from the polished values) and exported as esporta
does. The result exported, orbilla's or the companion's, must be on the
proper branch and at an independent least-squares optimum (scipy's own
differences on the harness's bisection distance, from the family that
drew the case, kept on the proper branch by bounds): the polished values,
or orbilla's confirmed by the polish, within 2e-9 of its RMS; orbilla's
verified values within a fifth of each standard error of it. The
shares verified, polished and given as the companion's are printed, with
how far the companion's values lie from orbilla's."""
import json
import math
import multiprocessing
import os

import numpy as np

from eccentric import fitted, proper_optimum, single, thin_inner
from families import sqm
from orbilla_dxf.commands.esporta import export
from orbilla_dxf.commands.polish_round import polish_round
from runs import run

# Single curve 0 runs orbilla to its cap of 1000 blocks twice, minutes on a
# loaded machine: the cap's end is tried without orbilla in test_optimum.py.
CASES = [(single, seed) for seed in range(1, 6)] + [(thin_inner, seed) for seed in range(6)]
PROCESSES = 4
NAMES = ("orbilla.txt", "orbilla.coe", "orbilla.dxf", "console.txt", "avvisi.txt")


def one(job):
    """One case: (name, whether a polish round was made, the exported
    JSON, the RMS of its values and that of the independent optimum, both
    by the harness's distance, and how far apart they are)."""
    make, seed, orbilla, folder = job
    case = make(seed)
    r = fitted(case, orbilla, folder)
    assert r.rc == 0, r.errtext
    with open(os.path.join(folder, "avvisi.txt"), "wb") as f:
        f.write(r.err)

    def again(coefficients):
        rerun = run(orbilla, folder, [coefficients])
        assert rerun.rc == 0, rerun.errtext
        with open(os.path.join(folder, "avvisi.txt"), "wb") as f:
            f.write(rerun.err)
    polished = polish_round(folder, "curve.dxf", "avvisi.txt", run=again, names=NAMES)
    out = os.path.join(folder, "out.json")
    export(folder, out, warnings_path=os.path.join(folder, "avvisi.txt"), warn=lambda w: None)
    with open(out, encoding="utf-8") as f:
        doc = json.load(f)
    s = doc["shared"]
    values = [s["c"], s["cx"], s["cy"], s["rotation_rad"], *(c["a"] for c in doc["curves"])]
    best, best_rms = proper_optimum(case.c, case.cx, case.cy, case.rotazione, case.assi, case.curve)
    return f"{make.__name__} {seed}", polished, doc, sqm(values, case.curve), best_rms, apart(values, best, doc)


def apart(values, best, doc):
    """How far the values exported lie from the optimum `best`, at most over
    the parameters, in their standard errors (None where none are given)."""
    e = doc["standard_errors"]
    if e is None or any(v is None for v in (e["c"], e["cx"], e["cy"], e["rotation_deg_cw"], *e["a"])):
        return None
    errors = [e["c"], e["cx"], e["cy"], math.radians(e["rotation_deg_cw"]), *e["a"]]
    d = np.array(values) - best
    d[3] = (d[3] + math.pi / 2) % math.pi - math.pi / 2   # a half turn gives the same ellipses
    return float(np.max(np.abs(d) / errors))


def test_the_result_is_the_optimum_on_the_proper_branch(orbilla, scratch):
    jobs = [(make, seed, orbilla, os.path.join(scratch, f"{make.__name__}{seed}")) for make, seed in CASES]
    with multiprocessing.get_context("fork").Pool(PROCESSES) as pool:
        results = pool.map(one, jobs)
    wrong = []
    for name, _, doc, given, best, off in results:
        c = doc["shared"]["c"]
        # The polished values are the optimum to the double's digits; a
        # verified end of orbilla's lies within a tenth of an error of it,
        # a few parts in 1e9 of the RMS above.
        close = given <= best * (1 + 2e-9) if not doc["optimum"]["verified"] else \
            (off <= 0.2 if off is not None else given <= best * (1 + 1e-7))
        if not all(curve["a"] > c for curve in doc["curves"]) or not close:
            wrong.append((name, doc["values_from"], given, best, off, c))
        if doc["values_from"] == "orbilla":
            # Orbilla's values stay only where verified or confirmed.
            assert doc["optimum"]["verified"] or doc["optimum"]["polished"]["excess"] <= 1e-9, name
    polished = [r for r in results if r[1]]
    companion = [r for r in results if r[2]["values_from"] == "companion"]
    print(f"{len(results)} cases: {len(results) - len(polished)} verified at the first run, {len(polished)} "
          f"polished and run again, {len(companion)} given as the companion's values")
    for name, _, doc, _, _, _ in companion:
        run_c = doc["orbilla_run"]["shared"]["c"]
        se = (doc["standard_errors"] or {}).get("c")
        apart = f"{abs(doc['shared']['c'] - run_c) / se:.1f} standard errors" if se else "(no error)"
        print(f"  {name}: c {doc['shared']['c']:.6f} against orbilla's {run_c:.6f}, {apart}; orbilla's RMS above "
              f"by {doc['optimum']['polished']['excess']:.1e}; {doc['optimum']['reasons']}")
    assert not wrong, wrong
