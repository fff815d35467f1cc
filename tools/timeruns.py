#!/usr/bin/env python3
"""Times whole runs of the built program on generated inputs.

Writes, into a temporary folder, one DXF drawing per input size with points
near a known family of confocal ellipses (fixed seed, small noise) and the
answers to the dialogue with good starting values, then runs the program on
each several times, optionally confined to a number of processors
(taskset), and prints the median wall time, the CPU time, the peak memory
and the ratio to the first program on the first count. The
reports of one input must come out byte-identical whatever the processor
count; the script says so, or fails.

    python3 tools/timeruns.py build/orbilla
    python3 tools/timeruns.py build/orbilla --sizes 5x400 --cores 1,2,15 --runs 5
    python3 tools/timeruns.py build/orbilla --sizes 5x400 --load 4   # against 4 busy processes

Several programs (a build before and after a change, say) are run in turn,
one run of each after the other, so that they meet the same load.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The inputs are drawn like the shipped examples, from the same family
# (examples/make_examples.py, imported where it is used).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))

# Curve k has semi-major axis 40 + 6 k.
NOISE = 0.05
SIZES = {
    "1x20": [20],
    "2x40+55": [40, 55],
    "5x400": [400] * 5,
    "30x2000": [2000] * 30,
}


def curve(k: int, n: int, rng: random.Random) -> list[tuple[float, float]]:
    from make_examples import sample
    return sample(40.0 + 6 * k, n, NOISE, rng)


def answers(name: str, ncurve: int) -> str:
    from make_examples import CX, CY, FOCUS, ROT
    # centre, rotation in degrees, focal distance, then each semi-major axis
    lines = [name, f"{CX - 1.5}", f"{CY + 1.0}", f"{ROT + 3.0}", f"{FOCUS + 2.0}"]
    lines += [f"{40.0 + 6 * k - 1.5 + 0.1 * k}" for k in range(1, ncurve + 1)]
    return "\n".join(lines) + "\n"


def makeinputs(folder: str, names: list[str], seed: int) -> None:
    from make_examples import dxf
    rng = random.Random(seed)
    for name in names:
        sizes = SIZES[name]
        curves = [curve(k, n, rng) for k, n in enumerate(sizes, start=1)]
        with open(os.path.join(folder, name + ".dxf"), "w", newline="") as f:
            f.write(dxf(curves))
        with open(os.path.join(folder, name + ".risposte"), "w", newline="") as f:
            f.write(answers("../" + name + ".dxf", len(sizes)))


def runonce(program: str, folder: str, name: str, cores: int) -> tuple[float, float, float, int, str, bytes]:
    """One run in a fresh folder beside the inputs: wall and CPU seconds,
    peak resident memory in MiB, exit status, the report's bytes."""
    work = tempfile.mkdtemp(prefix="run-", dir=folder)
    command = [program]
    if cores:
        command = ["taskset", "-c", f"0-{cores - 1}"] + command
    with open(os.path.join(folder, name + ".risposte"), "rb") as stdin:
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=work, stdin=stdin, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    assert child.stderr is not None   # a pipe, asked for above
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    report = b""
    path = os.path.join(work, "orbilla.txt")
    if os.path.exists(path):
        with open(path, "rb") as f:
            report = f.read()
    shutil.rmtree(work)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, child.returncode, err, report


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program", nargs="+", help="the built orbilla (several: taken in turn)")
    ap.add_argument("--sizes", default=",".join(SIZES), help="comma list of " + ", ".join(SIZES))
    ap.add_argument("--runs", type=int, default=3, help="runs per size and processor count (median)")
    ap.add_argument("--cores", default="", help="comma list of processor counts (taskset); default: all")
    ap.add_argument("--seed", type=int, default=20261218)
    ap.add_argument("--load", type=int, default=0, help="busy processes competing with the runs")
    args = ap.parse_args()

    programs = [os.path.abspath(p) for p in args.program]
    names = [s for s in args.sizes.split(",") if s]
    for name in names:
        if name not in SIZES:
            ap.error(f"unknown size {name}")
    cores = [int(c) for c in args.cores.split(",") if c] or [0]
    if any(cores) and shutil.which("taskset") is None:
        ap.error("--cores needs taskset")

    print(f"processors: {os.cpu_count()} online, {len(os.sched_getaffinity(0))} usable; "
          f"load average {os.getloadavg()[0]:.2f}; {args.load} busy processes; {args.runs} runs each, median")
    head = (f"{'input':>9} {'points':>6} {'prog':>4} {'cores':>5} {'wall s':>9} {'min-max s':>15} {'cpu s':>8} "
            f"{'peak MiB':>8} {'ratio':>6}")
    print(head)
    failed = False
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(args.load)]
    try:
        with tempfile.TemporaryDirectory(prefix="orbilla-timing-") as folder:
            makeinputs(folder, names, args.seed)
            for name in names:
                first = None
                reports = set()
                for c in cores:
                    walls: list[list[float]] = [[] for _ in programs]
                    cpus: list[list[float]] = [[] for _ in programs]
                    peaks: list[list[float]] = [[] for _ in programs]
                    for _ in range(args.runs):
                        for p, program in enumerate(programs):
                            wall, cpu, peak, code, err, report = runonce(program, folder, name, c)
                            if code != 0:
                                print(f"{name}: exit status {code}: {err.strip()}", file=sys.stderr)
                                failed = True
                            walls[p].append(wall)
                            cpus[p].append(cpu)
                            peaks[p].append(peak)
                            reports.add(report)
                    for p in range(len(programs)):
                        median = statistics.median(walls[p])
                        first = first or median
                        label = str(c) if c else "all"
                        print(f"{name:>9} {sum(SIZES[name]):>6} {p + 1:>4} {label:>5} {median:>9.3f} "
                              f"{min(walls[p]):>7.3f}-{max(walls[p]):<7.3f} {statistics.median(cpus[p]):>8.3f} "
                              f"{max(peaks[p]):>8.1f} {first / median:>6.2f}", flush=True)
                if len(reports) != 1:
                    print(f"{name}: the reports differ between runs", file=sys.stderr)
                    failed = True
    finally:
        for b in busy:
            b.kill()
            b.wait()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
