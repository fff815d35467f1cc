#!/usr/bin/env python3
"""Times the companion orbilla-dxf on the largest input orbilla reads.

Writes, into a temporary folder, a drawing of 30 curves of 2000 points as
LWPOLYLINEs (the points near the family of tools/timeruns.py, fixed seed),
runs `prepara` on it, fits the prepared drawing once with the built
program, and then runs each command on the results several times:

    prepara   the LWPOLYLINE drawing to classic polylines
    png       mostra orbilla.dxf to a picture (default size)
    dxf       mostra orbilla.dxf to a complete drawing
    scarti    mostra orbilla.dxf to a residual plot (--scarti)
    json      esporta the run to JSON
    csv       esporta the run to CSV

It prints, per command and companion, the median wall time, the fastest and
slowest run and the peak resident memory of the companion's process. The
commands run on one processor (taskset) unless --cores says otherwise.

    python3 tools/benchcompanion.py build/orbilla companion/orbilla-dxf
    python3 tools/benchcompanion.py build/orbilla OLD/orbilla-dxf companion/orbilla-dxf --runs 5
    python3 tools/benchcompanion.py build/orbilla OLD/orbilla-dxf --commands png --runs 1

Several companions (before and after a change) are run in turn, one run of
each after the other, so that they meet the same load. A command that a
companion does not have (exit status 2) is shown as such."""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

try:
    import ezdxf
except ImportError as missing:
    # Another python3 than Debian's, first on the PATH, lacks the modules
    # Debian installed: say which interpreter ran and which to run.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "companion"))
    from orbilla_dxf.core.missing_package import missing_package_message
    sys.exit(f"{sys.argv[0]}: {missing_package_message(missing, command=' '.join(sys.argv))}")

# Beside this script, which Python puts first on the path.
from timeruns import answers, curve

CURVES, POINTS = 30, 2000
COMMANDS = {
    "prepara": ["prepara", "grande.dxf", "{out}/curve.dxf"],
    "png": ["mostra", "orbilla.dxf", "{out}/grande.png"],
    "dxf": ["mostra", "orbilla.dxf", "{out}/grande_cad.dxf"],
    "scarti": ["mostra", "orbilla.dxf", "{out}/scarti.png", "--scarti"],
    "json": ["esporta", ".", "{out}/grande.json"],
    "csv": ["esporta", ".", "{out}/grande.csv"],
}


def makeinput(folder: str, seed: int) -> None:
    rng = random.Random(seed)
    doc = ezdxf.new("R2018")
    msp = doc.modelspace()
    for k in range(1, CURVES + 1):
        msp.add_lwpolyline(curve(k, POINTS, rng), dxfattribs={"layer": "curve"})
    doc.saveas(os.path.join(folder, "grande.dxf"))


def timed(command: list[str], cwd: str, cores: int) -> tuple[float, float, int, str]:
    """One run: wall seconds, peak resident MiB, exit status, standard error."""
    if cores:
        command = ["taskset", "-c", f"0-{cores - 1}"] + command
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    assert child.stderr is not None   # a pipe, asked for above
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    return wall, usage.ru_maxrss / 1024.0, os.waitstatus_to_exitcode(status), err


def fit(program: str, companion: list[str], folder: str) -> None:
    """The prepared drawing fitted once; orbilla.txt, .coe and .dxf in `folder`."""
    subprocess.run(companion + ["prepara", "grande.dxf", "curve.dxf"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "risposte"), "w") as f:
        f.write(answers("curve.dxf", CURVES))
    with open(os.path.join(folder, "risposte"), "rb") as stdin:
        subprocess.run([program], cwd=folder, stdin=stdin, stdout=subprocess.DEVNULL, check=True)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program", help="the built orbilla, which fits the input once")
    ap.add_argument("companion", nargs="+", help="orbilla-dxf to time (several: taken in turn)")
    ap.add_argument("--commands", default=",".join(COMMANDS), help="comma list of " + ", ".join(COMMANDS))
    ap.add_argument("--runs", type=int, default=3, help="runs per command and companion (median)")
    ap.add_argument("--cores", type=int, default=1, help="processors the commands may use (0: all)")
    ap.add_argument("--seed", type=int, default=20261218)
    args = ap.parse_args()

    commands = [c for c in args.commands.split(",") if c]
    for c in commands:
        if c not in COMMANDS:
            ap.error(f"unknown command {c}")
    if args.cores and shutil.which("taskset") is None:
        ap.error("--cores needs taskset")
    companions = [[sys.executable, os.path.abspath(c)] for c in args.companion]

    print(f"{CURVES} x {POINTS} points; {args.cores or 'all'} processors; load average "
          f"{os.getloadavg()[0]:.2f}; {args.runs} runs each, median")
    print(f"{'command':>8} {'comp':>4} {'wall s':>8} {'min-max s':>15} {'peak MiB':>8}")
    failed = False
    with tempfile.TemporaryDirectory(prefix="orbilla-companion-") as folder:
        makeinput(folder, args.seed)
        fit(os.path.abspath(args.program), companions[-1], folder)
        for name in commands:
            walls: list[list[float]] = [[] for _ in companions]
            peaks: list[list[float]] = [[] for _ in companions]
            missing = [False for _ in companions]
            for _ in range(args.runs):
                for i, comp in enumerate(companions):
                    if missing[i]:
                        continue
                    out = tempfile.mkdtemp(prefix="out-", dir=folder)
                    argv = comp + [a.format(out=out) for a in COMMANDS[name]]
                    wall, peak, code, err = timed(argv, folder, args.cores)
                    shutil.rmtree(out)
                    if code == 2:
                        missing[i] = True
                    elif code != 0:
                        print(f"{name}, companion {i + 1}: exit status {code}: {err.strip()}", file=sys.stderr)
                        failed = True
                    walls[i].append(wall)
                    peaks[i].append(peak)
            for i in range(len(companions)):
                if missing[i]:
                    print(f"{name:>8} {i + 1:>4} {'(no such command)':>33}")
                    continue
                print(f"{name:>8} {i + 1:>4} {statistics.median(walls[i]):>8.2f} "
                      f"{min(walls[i]):>7.2f}-{max(walls[i]):<7.2f} {max(peaks[i]):>8.1f}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
