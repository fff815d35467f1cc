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
    python3 tools/timeruns.py build/orbilla --plain build/bench/orbilla_plain --sizes 1x123arc

Several programs (a build before and after a change, say) are run in turn,
one run of each after the other, so that they meet the same load.

With --plain, the build of the program whose every evaluation is the plain
sequential pass takes its turn too, and each program's speed is given as a
ratio to it. A plain run may take many minutes, so it is stopped after
--limit seconds: every program makes the same search and writes the same
progress blocks, so the time each took to write the last block the plain
run reached is the same work done, and their ratio is the ratio of the
whole runs.
"""
import argparse
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# The inputs are drawn like the shipped examples, from the same family
# (examples/make_examples.py, imported where it is used).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))

# Curve k has semi-major axis 40 + 6 k.
NOISE = 0.05
SIZES = {
    "1x20": [20],
    "1x123arc": [123],
    "1x300": [300],
    "3x100": [100] * 3,
    "2x40+55": [40, 55],
    "5x400": [400] * 5,
    "30x2000": [2000] * 30,
}
# Inputs digitised over an arc only, in degrees, centred a little past the
# vertex: a hand-digitised piece of an outline, whose valley is flat enough
# that the search runs to its last progress block.
ARCS = {"1x123arc": 71.0}
# The first line of a progress block on the console.
BLOCK = b"Scarto quadratico medio           "


def curve(k: int, n: int, rng: random.Random, arc: float | None = None) -> list[tuple[float, float]]:
    from make_examples import sample
    if arc is None:
        return sample(40.0 + 6 * k, n, NOISE, rng)
    span = math.radians(arc)
    # n points with both ends on the arc; sample() spreads n over [start, start + span)
    return sample(40.0 + 6 * k, n, NOISE, rng, start=-span / 2 + math.pi / 8, span=span * n / (n - 1))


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
        curves = [curve(k, n, rng, ARCS.get(name)) for k, n in enumerate(sizes, start=1)]
        with open(os.path.join(folder, name + ".dxf"), "w", newline="") as f:
            f.write(dxf(curves))
        with open(os.path.join(folder, name + ".risposte"), "w", newline="") as f:
            f.write(answers("../" + name + ".dxf", len(sizes)))


def highwater(pid: int, name: str) -> int:
    """The peak resident memory in KiB of process `pid` so far, once it
    runs the program called `name` (0 before, and when it is gone)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except OSError:
        return 0
    if fields.get("Name", "").strip() != name[:15] or "VmHWM" not in fields:
        return 0
    return int(fields["VmHWM"].split()[0])


class PeakWatch:
    """Reads a running program's peak resident memory every few
    milliseconds. The rusage of a child started from this script cannot
    tell it: the kernel carries the forking Python's own peak over the
    exec, and that is larger than most runs'. Counted from the exec of the
    program itself on, so that neither Python's copy nor taskset counts."""

    def __init__(self, pid: int, program: str) -> None:
        self.peak = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, args=(pid, os.path.basename(program)), daemon=True)
        self._thread.start()

    def _watch(self, pid: int, name: str) -> None:
        while not self._stop.is_set():
            self.peak = max(self.peak, highwater(pid, name))
            self._stop.wait(0.005)

    def stop(self) -> float:
        """Stops watching; the peak in MiB."""
        self._stop.set()
        self._thread.join()
        return self.peak / 1024.0


def runonce(program: str, folder: str, name: str, cores: int,
            limit: float | None = None) -> tuple[float, float, float, int | None, str, bytes, list[float]]:
    """One run in a fresh folder beside the inputs: wall and CPU seconds,
    peak resident memory in MiB, exit status, the report's bytes and the
    times at which it wrote its progress blocks. With a limit, a run still
    going after that many seconds is killed (status None)."""
    work = tempfile.mkdtemp(prefix="run-", dir=folder)
    command = [program]
    if cores:
        command = ["taskset", "-c", f"0-{cores - 1}"] + command
    blocks: list[float] = []
    with open(os.path.join(folder, name + ".risposte"), "rb") as stdin, \
            tempfile.TemporaryFile(dir=folder) as errfile:
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=work, stdin=stdin, stdout=subprocess.PIPE, stderr=errfile)
        watch = PeakWatch(child.pid, program)
        # The console writes each line as it ends it.
        killer = None
        if limit is not None:
            killer = threading.Timer(limit, child.kill)
            killer.start()
        assert child.stdout is not None   # a pipe, asked for above
        for line in child.stdout:
            if line.startswith(BLOCK):
                blocks.append(time.perf_counter() - start)
        child.stdout.close()
        _, status, usage = os.wait4(child.pid, 0)
        peak = watch.stop()
        wall = time.perf_counter() - start
        if killer is not None:
            killer.cancel()
        errfile.seek(0)
        err = errfile.read().decode(errors="replace")
    code = None if os.WIFSIGNALED(status) and limit is not None else os.waitstatus_to_exitcode(status)
    report = b""
    path = os.path.join(work, "orbilla.txt")
    if os.path.exists(path):
        with open(path, "rb") as f:
            report = f.read()
    shutil.rmtree(work)
    return wall, usage.ru_utime + usage.ru_stime, peak, code, err, report, blocks


def plainratio(plain: tuple[float, int | None, list[float]], blocks: list[float], wall: float) -> float | None:
    """How many times faster than the plain run a run was: over the whole
    run when the plain one ended, else up to the last block the plain run
    wrote before it was stopped. None when it wrote none."""
    pwall, pcode, pblocks = plain
    if pcode is not None:
        return pwall / wall
    if not pblocks or len(blocks) < len(pblocks):
        return None
    return pblocks[-1] / blocks[len(pblocks) - 1]


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program", nargs="+", help="the built orbilla (several: taken in turn)")
    ap.add_argument("--sizes", default=",".join(SIZES), help="comma list of " + ", ".join(SIZES))
    ap.add_argument("--runs", type=int, default=3, help="runs per size and processor count (median)")
    ap.add_argument("--cores", default="", help="comma list of processor counts (taskset); default: all")
    ap.add_argument("--seed", type=int, default=20261218)
    ap.add_argument("--load", type=int, default=0, help="busy processes competing with the runs")
    ap.add_argument("--plain", help="the build that evaluates with the plain pass (build/bench/orbilla_plain)")
    ap.add_argument("--limit", type=float, default=45.0, help="seconds after which a plain run is stopped")
    args = ap.parse_args()

    programs = [os.path.abspath(p) for p in args.program]
    plain = os.path.abspath(args.plain) if args.plain else None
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
    if plain:
        head += f" {'plain x':>7}"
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
                    ratios: list[list[float]] = [[] for _ in programs]
                    for _ in range(args.runs):
                        reference = None
                        if plain:
                            pwall, _, _, pcode, perr, preport, pblocks = runonce(plain, folder, name, c, args.limit)
                            if pcode not in (0, None):
                                print(f"{name}: plain exit status {pcode}: {perr.strip()}", file=sys.stderr)
                                failed = True
                            if pcode == 0:
                                reports.add(preport)
                            reference = (pwall, pcode, pblocks)
                        for p, program in enumerate(programs):
                            wall, cpu, peak, code, err, report, blocks = runonce(program, folder, name, c)
                            if code != 0:
                                print(f"{name}: exit status {code}: {err.strip()}", file=sys.stderr)
                                failed = True
                            walls[p].append(wall)
                            cpus[p].append(cpu)
                            peaks[p].append(peak)
                            reports.add(report)
                            if reference:
                                r = plainratio(reference, blocks, wall)
                                if r is not None:
                                    ratios[p].append(r)
                    for p in range(len(programs)):
                        median = statistics.median(walls[p])
                        first = first or median
                        label = str(c) if c else "all"
                        line = (f"{name:>9} {sum(SIZES[name]):>6} {p + 1:>4} {label:>5} {median:>9.3f} "
                                f"{min(walls[p]):>7.3f}-{max(walls[p]):<7.3f} {statistics.median(cpus[p]):>8.3f} "
                                f"{max(peaks[p]):>8.1f} {first / median:>6.2f}")
                        if plain:
                            line += f" {statistics.median(ratios[p]):>7.2f}" if ratios[p] else f" {'-':>7}"
                        print(line, flush=True)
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
