#!/usr/bin/env python3
"""Times what `adatta --scarta` adds to `adatta` on generated drawings.

Writes, into a temporary folder, one DXF drawing per size with points near
a known confocal family (the shipped examples' family, fixed seed, noise
0.05) of which 2 % are moved by 5 to 20 units (mis-clicks), runs
`orbilla-dxf adatta` on each without and with --scarta, each several times
in turn so that both meet the same load, and prints the median wall times,
their difference, the rounds --scarta made, and the floor of that
difference: the median time of one orbilla run from the first round's
final values (the later rounds' runs), times the rounds after the first.

    python3 tools/timescarta.py build/orbilla
    python3 tools/timescarta.py build/orbilla --sizes 5x400 --runs 5
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from make_examples import dxf, sample  # noqa: E402

COMPANION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "companion", "orbilla-dxf")
SIZES = {"5x400": (5, 400), "30x2000": (30, 2000)}


def drawing(path: str, curves: int, points: int, rng: random.Random) -> None:
    out = []
    for k in range(curves):
        pts = sample(40.0 + 6 * k, points, 0.05, rng)
        for i in rng.sample(range(points), max(1, points // 50)):
            x, y = pts[i]
            pts[i] = (x + rng.choice([-1, 1]) * rng.uniform(5, 20), y + rng.choice([-1, 1]) * rng.uniform(5, 20))
        out.append(pts)
    with open(path, "w", newline="") as f:
        f.write(dxf(out))


def timed(command: list[str], cwd: str) -> tuple[float, str]:
    start = time.perf_counter()
    p = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"{' '.join(command)}: {p.stderr.strip()}")
    return time.perf_counter() - start, p.stdout


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("orbilla")
    parser.add_argument("--sizes", default="5x400,30x2000")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    program = os.path.abspath(args.orbilla)
    work = tempfile.mkdtemp(prefix="timescarta-")
    try:
        for size in args.sizes.split(","):
            curves, points = SIZES[size]
            name = os.path.join(work, f"{size}.dxf")
            drawing(name, curves, points, random.Random(20261221))
            plain: list[float] = []
            scarta: list[float] = []
            single: list[float] = []
            rounds: set[int] = set()
            for run in range(args.runs):
                runs: list[tuple[list[str], list[float]]] = [([], plain), (["--scarta"], scarta)]
                for option, times in runs:
                    folder = os.path.join(work, f"{size}-{run}-{len(option)}")
                    t, out = timed([COMPANION, "adatta", name, "--cartella", folder, "--programma", program, *option],
                                   work)
                    times.append(t)
                    if option:
                        m = re.search(r"^Giri: (\d+)", out, re.M)
                        count = int(m.group(1)) if m else 1
                        rounds.add(count)
                        # One more run of the last round's input from its start: the price of a round.
                        coe = f"stima_giro{count}.coe" if count > 1 else "stima.coe"
                        again = os.path.join(folder, "again")
                        os.makedirs(again)
                        for f in os.listdir(folder):
                            if f.endswith((".dxf", ".coe")):
                                shutil.copy(os.path.join(folder, f), again)
                        start = time.perf_counter()
                        subprocess.run([program], cwd=again, input=f"{coe}\n\n", capture_output=True, text=True)
                        single.append(time.perf_counter() - start)
            p, s, o = statistics.median(plain), statistics.median(scarta), statistics.median(single)
            r = max(rounds)
            print(f"{size}: adatta {p:.1f} s, with --scarta {s:.1f} s (median of {args.runs}), adds {s - p:.1f} s; "
                  f"rounds {sorted(rounds)}; one later round's orbilla run {o:.1f} s, floor {(r - 1) * o:.1f} s")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
