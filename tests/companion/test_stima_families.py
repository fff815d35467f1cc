"""orbilla started from `orbilla-dxf stima` reaches the least-squares
optimum on generated families.

Each case (families.caso: 1 to 5 curves of one confocal family, arcs of 90
to 360 degrees, near-circles, clumped points, noise 0.1 % to 1 % of the
axis) is written as a drawing of classic polylines; `stima` writes the
coefficient file and orbilla is run on it. The optimum is found
independently (families.ottimo: scipy's least squares from the family that
drew the case, its RMS measured with the harness's bisection). A case
reaches it when orbilla's final RMS is within 1 % of it. At least 99.5 %
of the cases must reach it, and at least 99 % also without any warning of
the estimate or of the run. The shares and the failures are printed.

The estimate is made in the test's own processes (what the command does
once it has read the drawing), the cases in a pool of processes."""
import multiprocessing
import os

import numpy as np

from families import caso, ottimo, sqm
from orbilla_dxf.writers.orbilla_input import drawing_text
from orbilla_dxf.readers.curve import Curve
from orbilla_dxf.commands.stima import estimate_file
from runs import run
from program_texts import Report, readlines

CASI = 240
PROCESSI = 6


def prova(job):
    """Runs one case in `folder`; returns (seed, orbilla's RMS or None,
    the optimum's RMS, the warnings, what went wrong, the RMS of the family
    that drew the case)."""
    seed, orbilla, folder = job
    k = caso(seed)
    _, best = ottimo(k)
    truth = sqm((k.c, k.cx, k.cy, k.rotazione, *k.assi), k.curve)
    os.makedirs(folder)
    drawing = os.path.join(folder, "curve.dxf")
    with open(drawing, "w", newline="") as f:
        f.write(drawing_text([Curve("POLYLINE", "curva", [tuple(p) for p in pts]) for pts in k.curve]))
    _, _, estimated = estimate_file(drawing, os.path.join(folder, "stima.coe"), "curve.dxf")
    r = run(orbilla, folder, ["stima.coe"])
    warnings = estimated + r.errtext.splitlines()
    if r.rc != 0:
        return seed, None, best, warnings, f"orbilla: exit status {r.rc}", truth
    rep = Report(readlines(os.path.join(folder, "orbilla.txt")))
    return seed, rep.sqm, best, warnings, None, truth


def test_orbilla_from_the_estimate_reaches_the_optimum(orbilla, scratch):
    # One curve alone makes the longest runs of orbilla's search: those first,
    # so that no process is left with one at the end.
    seeds = sorted(range(CASI), key=lambda seed: len(caso(seed).assi) > 1)
    jobs = [(seed, orbilla, os.path.join(scratch, str(seed))) for seed in seeds]
    with multiprocessing.get_context("fork").Pool(PROCESSI) as pool:
        results = list(pool.imap_unordered(prova, jobs))
    reached = [r for r in results if r[1] is not None and r[1] <= 1.01 * r[2]]
    quiet = [r for r in reached if not r[3]]
    failures = [r for r in results if r not in reached]
    noisy = [r for r in reached if r[3]]
    share, quietshare = len(reached) / len(results), len(quiet) / len(results)
    print(f"{len(results)} cases: {100 * share:.1f} % reach the optimum, {100 * quietshare:.1f} % "
          "without any warning")
    for seed, rms, best, warnings, why, _ in failures:
        print(f"  case {seed}: RMS {rms} against the optimum {best}; {why or ''} {warnings}")
    for seed, rms, best, warnings, _, _ in noisy:
        print(f"  case {seed} reaches it with warnings: {warnings}")
    assert share >= 0.995 and quietshare >= 0.99, \
        f"{100 * share:.1f} % reach the optimum, {100 * quietshare:.1f} % without warning; failures {failures}"
    # The optimum is a least-squares one: never worse than the family that
    # drew the points, and on the whole only a little better (a fit of a few
    # parameters to many points takes little of the noise away).
    worse = [(r[0], r[2], r[5]) for r in results if r[2] > r[5] * (1 + 1e-9)]
    assert not worse, f"(case, optimum, truth) {worse}"
    ratio = float(np.median([r[2] / r[5] for r in results]))
    assert 0.7 < ratio <= 1.0, f"median optimum over truth {ratio}"
