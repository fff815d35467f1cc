#!/usr/bin/env python3
"""Measures how far orbilla's search ends from the best point it evaluated.

Each run starts where a user would start it: the shipped examples from
their answer files and from `orbilla-dxf stima`, and a generated corpus
from `stima`: the estimator's families (tests/companion/families.py: 1 to 5
curves, partial arcs, one in eight a near-circle), eccentric families
(smallest c/a 0.80 to 0.99, noisy and noise-free) and near-circles
(c/a 0.005 to 0.05). bench/searchtrace runs the program's own search from
the coefficient file and prints the RMS at the start, the lowest RMS
evaluated and the final one; this script counts, per group, the runs whose
final RMS is above the lowest (by more than 1e-12 of it) and above the
start, and by how much.

    python3 tools/searchreach.py build            # the whole corpus
    python3 tools/searchreach.py build --cases 40 --processes 6
    python3 tools/searchreach.py build --cases 0                # the examples alone

Fixed seeds: the corpus is the same on every run.
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from multiprocessing import Pool
from typing import Any

import ezdxf
import numpy as np

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path[:0] = [os.path.join(ROOT, "tests"), os.path.join(ROOT, "tests", "companion")]
from families import arco, caso  # type: ignore[import]  # noqa: E402

COMPANION = os.path.join(ROOT, "companion", "orbilla-dxf")


def drawing(path: str, curves: list[np.ndarray]) -> None:
    doc = ezdxf.new("R12")
    for pts in curves:
        doc.modelspace().add_polyline2d([(float(x), float(y)) for x, y in pts])
    doc.saveas(path)


def eccentric(seed: int, ratio: float, noise: float) -> list[np.ndarray]:
    """One to three curves whose smallest has c/a = ratio, whole or partial
    arcs of 40 to 100 points, Gaussian noise `noise` per coordinate as a
    part of the smallest axis."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(1, 4))
    smallest = rng.uniform(50, 150)
    axes = [smallest * f for f in (1.0, 1.3, 1.7)[:n]]
    c = ratio * smallest
    cx, cy = rng.uniform(-300, 300, 2)
    th = rng.uniform(-math.pi, math.pi)
    curves = []
    for a in axes:
        span = math.radians(rng.uniform(180, 360))
        curves.append(arco(rng, c, cx, cy, th, a, int(rng.integers(40, 101)), span, noise, False))
    return curves


def corpus(cases: int) -> list[tuple[str, str, list[np.ndarray]]]:
    """(group, name, curves) of the generated runs."""
    out = [("famiglie", f"caso {s}", caso(s).curve) for s in range(cases)]
    for i, ratio in enumerate((0.80, 0.85, 0.90, 0.92, 0.94, 0.95, 0.96, 0.98, 0.99)):
        group = "eccentric >= 0.95" if ratio >= 0.95 else "eccentric 0.80-0.94"
        for s in range(max(cases // 20, 2)):
            out.append((group, f"c/a {ratio} seed {s}", eccentric(1000 * i + s, ratio, 0.0005)))
        out.append((group + " noise-free", f"c/a {ratio}", eccentric(1000 * i + 999, ratio, 0.0)))
    for s in range(max(cases // 10, 2)):
        ratio = 0.005 + 0.045 * s / max(cases // 10 - 1, 1)
        out.append(("near-circle", f"c/a {ratio:.3f} seed {s}", eccentric(50000 + s, ratio, 0.0005)))
    return out


def trace(tracer: str, folder: str, coe: str) -> dict[str, Any]:
    p = subprocess.run([tracer, coe], cwd=folder, capture_output=True, text=True, timeout=1200)
    words = p.stdout.split()
    if p.returncode != 0 or not words or words[0] != "start":
        return {"fault": (p.stdout + p.stderr).strip()}
    values = dict(zip(words[0::2], words[1::2]))
    return {k: float(v) for k, v in values.items()}


def stimarun(job: tuple[str, str, str, str, list[np.ndarray]]) -> tuple[str, str, dict[str, Any]]:
    """Draws a case, estimates its start with stima and traces the run."""
    tracer, folder, group, name, curves = job
    os.makedirs(folder)
    drawing(os.path.join(folder, "curve.dxf"), curves)
    p = subprocess.run([sys.executable, COMPANION, "stima", "curve.dxf", "stima.coe"], cwd=folder,
                       capture_output=True, text=True)
    if p.returncode != 0:
        return group, name, {"fault": "stima: " + p.stderr.strip()}
    return group, name, trace(tracer, folder, "stima.coe")


def coefficients(path: str, infile: str, values: list[float]) -> None:
    with open(path, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in [infile, str(len(values))] + [f"{v:14.9f}" for v in values]))


def kitjobs(tracer: str, top: str) -> list[tuple[str, str, dict[str, Any]]]:
    """The shipped examples: each from the values of its answer file and
    from stima's estimate."""
    # The answer files name their inputs as ../examples/...
    kit = os.path.join(top, "examples")
    shutil.copytree(os.path.join(ROOT, "examples"), kit)
    subprocess.run([sys.executable, COMPANION, "prepara", "rilievo.dxf", "--layer", "curve", "curve.dxf"], cwd=kit,
                   check=True, capture_output=True)
    runs = []
    for answers in ("duecurve", "unacurva", "rilievo"):
        lines = open(os.path.join(kit, answers + ".risposte")).read().split()
        # Answered in the dialogue's order (centre X, Y, rotation, focal
        # distance, axes), held in the parameters' (focal distance first).
        infile, typed = lines[0], [float(v) for v in lines[1:]]
        coefficients(os.path.join(kit, answers + ".coe"), infile, [typed[3], *typed[:3], *typed[4:]])
        runs.append(("kit", answers + " (answers)", trace(tracer, kit, answers + ".coe")))
        est = answers + "-stima.coe"
        p = subprocess.run([sys.executable, COMPANION, "stima", infile, est], cwd=kit, capture_output=True, text=True)
        runs.append(("kit", answers + " (stima)", trace(tracer, kit, est) if p.returncode == 0 else
                     {"fault": p.stderr.strip()}))
    return runs


def summary(results: list[tuple[str, str, dict[str, Any]]]) -> None:
    groups: dict[str, list[tuple[str, dict[str, Any]]]] = {}
    for group, name, r in results:
        groups.setdefault(group, []).append((name, r))
    print(f"{'group':28} {'runs':>5} {'faults':>6} {'final>best':>10} {'median f/b':>11} {'max f/b':>10} "
          f"{'max f-b':>9} {'final>start':>11} {'max f/s':>9} {'final a<=c':>10} {'best a<=c':>9}")
    for group, runs in groups.items():
        good = [r for _, r in runs if "fault" not in r]
        above = [r for r in good if r["final"] > r["best"] * (1 + 1e-12)]
        ratios = [r["final"] / r["best"] for r in above if r["best"] > 0]
        overstart = [r for r in good if r["final"] > r["start"]]
        fs = [r["final"] / r["start"] for r in overstart]
        print(f"{group:28} {len(runs):5} {len(runs) - len(good):6} {len(above):10} "
              f"{statistics.median(ratios) if ratios else 1:11.6g} {max(ratios, default=1):10.4g} "
              f"{max((r['final'] - r['best'] for r in above), default=0):9.3g} "
              f"{len(overstart):11} {max(fs, default=0):9.4g} {sum(r['finalkink'] for r in good):10.0f} "
              f"{sum(r['bestkink'] for r in good):9.0f}")
    print("\nruns ending above their start:")
    for group, name, r in results:
        if "fault" not in r and r["final"] > r["start"]:
            print(f"  {group}, {name}: start {r['start']:.6g}, best {r['best']:.6g} (evaluation "
                  f"{r['bestat']:.0f} of {r['evaluations']:.0f}), final {r['final']:.6g}")
    print("\nruns ending at or below their start, more than 1 % above the best point:")
    for group, name, r in results:
        if "fault" not in r and r["start"] >= r["final"] > 1.01 * r["best"]:
            print(f"  {group}, {name}: start {r['start']:.6g}, best {r['best']:.6g} (evaluation "
                  f"{r['bestat']:.0f} of {r['evaluations']:.0f}), final {r['final']:.6g}")
    for group, name, r in results:
        if "fault" in r:
            print(f"  {group}, {name}: {r['fault']}")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build", help="the build folder holding bench/orbilla_searchtrace")
    ap.add_argument("--cases", type=int, default=600, help="cases of the estimator's generator (0: the examples alone)")
    ap.add_argument("--processes", type=int, default=6)
    args = ap.parse_args()
    tracer = os.path.abspath(os.path.join(args.build, "bench", "orbilla_searchtrace"))
    with tempfile.TemporaryDirectory() as top:
        results = kitjobs(tracer, top)
        jobs = [(tracer, os.path.join(top, str(i)), g, n, c) for i, (g, n, c) in enumerate(corpus(args.cases))]
        jobs = jobs if args.cases else []
        # One curve makes the longest searches: those first.
        jobs.sort(key=lambda j: len(j[4]) > 1)
        with Pool(args.processes) as pool:
            results += pool.map(stimarun, jobs, chunksize=1)
    summary(results)


if __name__ == "__main__":
    main()
