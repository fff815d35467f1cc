#!/usr/bin/env python3
"""Times `orbilla-dxf stima` as a user runs it, from the command to the
coefficient file, on a drawing of generated curves.

Writes, into a temporary folder, a drawing of classic polylines with
CURVES curves of POINTS points each, arcs of 90 to 360 degrees of one
confocal family with noise 0.3 % of the axis (fixed seed), runs the
source tree's companion on it several times and prints the median and the
range of the wall times, and whether the estimate warned.

    python3 tools/timestima.py                   # 30 curves of 2000 points, 7 runs
    python3 tools/timestima.py --curves 5 --points 400 --runs 11
"""
from __future__ import annotations

import argparse
import math
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from orbilla_dxf.readers.curve import Curve

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "companion"))
sys.dont_write_bytecode = True

C, CX, CY, ROT = 40.0, 100.0, -50.0, math.radians(23)


def curves(count: int, points: int, rng: random.Random) -> list[Curve]:
    from orbilla_dxf.readers.curve import Curve
    out = []
    for k in range(count):
        a = 50.0 + 350.0 * k / max(count - 1, 1)
        b = math.sqrt(a * a - C * C)
        span = math.radians(rng.uniform(90, 360))
        start = rng.uniform(0, 2 * math.pi)
        pts = []
        for i in range(points):
            t = start + span * i / points
            p, q = a * math.cos(t), b * math.sin(t)
            x = CX + p * math.cos(ROT) + q * math.sin(ROT) + rng.gauss(0, 0.003 * a)
            y = CY - p * math.sin(ROT) + q * math.cos(ROT) + rng.gauss(0, 0.003 * a)
            pts.append((x, y))
        out.append(Curve("POLYLINE", "curva", pts))
    return out


def main() -> None:
    from orbilla_dxf.writers.orbilla_input import drawing_text
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--curves", type=int, default=30)
    ap.add_argument("--points", type=int, default=2000)
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()
    command = [sys.executable, os.path.join(ROOT, "companion", "orbilla-dxf"), "stima", "curve.dxf", "stima.coe"]
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "curve.dxf"), "w", newline="") as f:
            f.write(drawing_text(curves(args.curves, args.points, random.Random(20261219))))
        times = []
        for _ in range(args.runs):
            start = time.perf_counter()
            p = subprocess.run(command, cwd=folder, capture_output=True, text=True)
            times.append(time.perf_counter() - start)
            if p.returncode != 0:
                sys.exit(f"stima failed: {p.stderr.strip()}")
    print(f"{args.curves} x {args.points} points: median {statistics.median(times):.2f} s "
          f"(range {min(times):.2f} to {max(times):.2f} s, {args.runs} runs), "
          + ("warnings: " + p.stderr.strip() if p.stderr else "no warning"))


if __name__ == "__main__":
    main()
