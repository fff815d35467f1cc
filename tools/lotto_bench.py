#!/usr/bin/env python3
"""Times `orbilla-dxf lotto` against a shell loop of `orbilla-dxf adatta`
over the same inputs.

Writes, into a temporary folder, --small drawings of two curves (40 and 55
points, as examples/duecurve.dxf) and --large drawings of 30 curves of
2000 points, each with its own noise (fixed seed) around the family of the
shipped examples. Then, --runs times for each set, runs `lotto` on the set
and the loop over it, one after the other, taking turns at going first so
that both meet the same load, each into a fresh folder; prints the median
wall time of each and the speed-up of lotto over the loop, against its
target: 0.8 times the processors usable on the small inputs, at least 1
on the large ones. The reports orbilla wrote for one input must be
byte-identical between lotto and the loop (the processors a run is given
do not change them); the script says so, or fails.

    python3 tools/lotto_bench.py build/orbilla
    python3 tools/lotto_bench.py build/orbilla --small 20 --large 2 --runs 1
"""
import argparse
import glob
import os
import random
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
COMPANION = os.path.join(HERE, "..", "companion", "orbilla-dxf")
# The inputs are drawn like the shipped examples, from the same family.
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

NOISE = 0.05
SETS = {"small": [40, 55], "large": [2000] * 30}
# The speed-up asked of lotto over the loop: per processor, and at least.
TARGETS = {"small": ("0.8 x processors", lambda processors: 0.8 * processors),
           "large": ("1 (no slower)", lambda processors: 1.0)}


def make_inputs(folder: str, sizes: list[int], count: int, rng: random.Random) -> None:
    from make_examples import dxf, sample
    os.makedirs(folder)
    for i in range(1, count + 1):
        curves = [sample(40.0 + 6 * k, n, NOISE, rng) for k, n in enumerate(sizes, start=1)]
        with open(os.path.join(folder, f"s{i:04d}.dxf"), "w", newline="") as f:
            f.write(dxf(curves))


def run_lotto(companion: str, program: str, inputs: str, out: str) -> float:
    start = time.perf_counter()
    p = subprocess.run([companion, "lotto", os.path.join(inputs, "*.dxf"), "--cartella", out, "--programma", program],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit(f"lotto: exit status {p.returncode}: {p.stderr.strip()}")
    return wall


def run_loop(companion: str, program: str, inputs: str, out: str) -> float:
    """The loop a user would type, in the shell: one adatta after another."""
    os.makedirs(out)
    loop = (f'for f in {shlex.quote(inputs)}/*.dxf; do n=$(basename "$f" .dxf); '
            f'{shlex.quote(companion)} adatta "$f" --cartella {shlex.quote(out)}/"$n" '
            f'--programma {shlex.quote(program)} > /dev/null || exit 1; done')
    start = time.perf_counter()
    p = subprocess.run(["sh", "-c", loop], stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit(f"loop of adatta: exit status {p.returncode}: {p.stderr.strip()}")
    return wall


def reports(out: str) -> dict[str, bytes]:
    found = {}
    for path in glob.glob(os.path.join(out, "*", "orbilla.txt")):
        with open(path, "rb") as f:
            found[os.path.basename(os.path.dirname(path))] = f.read()
    return found


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program", help="the built orbilla")
    ap.add_argument("--companion", default=COMPANION, help="orbilla-dxf (default: the source tree's)")
    ap.add_argument("--small", type=int, default=200, help="small inputs (2 curves, 95 points)")
    ap.add_argument("--large", type=int, default=10, help="large inputs (30 curves of 2000 points)")
    ap.add_argument("--runs", type=int, default=3, help="runs of each per set (median)")
    ap.add_argument("--seed", type=int, default=20270104)
    args = ap.parse_args()
    program, companion = os.path.abspath(args.program), os.path.abspath(args.companion)
    processors = len(os.sched_getaffinity(0))
    print(f"processors: {os.cpu_count()} online, {processors} usable; load average {os.getloadavg()[0]:.2f}; "
          f"{args.runs} runs each, median")
    print(f"{'inputs':>12} {'lotto s':>9} {'loop s':>9} {'speed-up':>9} {'target':>18} {'met':>4}")
    failed = False
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="orbilla-lotto-bench-") as folder:
        for name, count in (("small", args.small), ("large", args.large)):
            if count < 1:
                continue
            inputs = os.path.join(folder, name)
            make_inputs(inputs, SETS[name], count, rng)
            times: dict[str, list[float]] = {"lotto": [], "loop": []}
            for r in range(args.runs):
                order = ["lotto", "loop"] if r % 2 == 0 else ["loop", "lotto"]
                made = {}
                for kind in order:
                    out = os.path.join(folder, f"{name}-{kind}")
                    run = run_lotto if kind == "lotto" else run_loop
                    times[kind].append(run(companion, program, inputs, out))
                    made[kind] = reports(out)
                    shutil.rmtree(out)
                if made["lotto"] != made["loop"] or len(made["lotto"]) != count:
                    print(f"{name}: the reports of lotto and of the loop differ", file=sys.stderr)
                    failed = True
            lotto, loop = statistics.median(times["lotto"]), statistics.median(times["loop"])
            told, target = TARGETS[name]
            speedup = loop / lotto
            met = speedup >= target(processors)
            print(f"{count:>6} {name:>5} {lotto:>9.2f} {loop:>9.2f} {speedup:>9.2f} {told:>18} "
                  f"{'yes' if met else 'no':>4}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
