#!/usr/bin/env python3
"""Times `orbilla-dxf adatta` on the largest input orbilla reads, step by step.

Writes, into a temporary folder, the drawing of tools/benchcompanion.py
(30 curves of 2000 points as LWPOLYLINEs, fixed seed), runs `adatta` on it
with each companion in turn, one run of each after the other so that they
meet the same load, and prints per companion the median wall time of the
whole command and of orbilla's runs inside it, and per step its median wall
and CPU seconds and its share of the command's time, and the peak
resident memory.

    python3 tools/adatta_steps.py build/orbilla companion/orbilla-dxf
    python3 tools/adatta_steps.py build/orbilla OLD/companion/orbilla-dxf companion/orbilla-dxf --runs 5

The companion runs unchanged: the script starts it under a hook that wraps
the functions each step is made of, found by name as its modules are
imported, so that a companion before a change is measured the same way.
A step's time is its own, without the steps called inside it; one that
runs in a process of its own (forked by the companion) is timed there, and
its wall time then overlaps others'. "start" is the time to the command's
beginning (the interpreter and the companion's first imports), "rest" what
the command spends outside every step. The CPU time of orbilla is that of
its process, the companion's own is that of the companion's processes."""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The steps, each the functions (module, name) it is made of; a name with
# a dot is a method.
STEPS = {
    "prepara": [("commands.prepara", "prepare")],
    "stima": [("commands.stima", "estimate_file")],
    "orbilla": [("commands.adatta", "run_orbilla")],
    "ottimo": [("commands.polish_round", "polish_round")],
    "controllo": [("commands.discard_rounds", "checked_round")],
    # orbilla's drawing read once for every picture (within them before).
    "disegno": [("readers.user_units", "drawing_in_user_units")],
    "immagini": [("commands.adatta", "draw_results"), ("pictures.fit_picture", "draw_picture"),
                 ("pictures.cad_drawing", "write_cad_drawing"), ("pictures.residual_plot", "residual_plot")],
    "esporta": [("commands.esporta", "export")],
    "pagina": [("commands.pagina", "write_page")],
    "rapporto": [("commands.rapporto", "write_report")],
    "copia": [("commands.adatta", "copy_drawings"), ("pictures.drawing_copy", "write_drawing_copy")],
    "commit": [("core.staging", "Staging.commit")],
    # The wait for the steps forked to run at once, in the main process.
    "attesa": [("core.forked_steps", "ForkedSteps.results")],
}
WHOLE = ("commands.adatta", "fit_in_folder")
PACKAGE = "orbilla_dxf."


def hooked(log: str, companion: str, argv: list[str]) -> None:
    """Runs the companion in this process with its step functions wrapped;
    each call of one appends a line to `log`."""
    import builtins
    import functools
    import runpy

    wanted: dict[str, list[tuple[str, str]]] = {}
    for step, functions in [*STEPS.items(), ("adatta", [WHOLE])]:
        for module, name in functions:
            wanted.setdefault(PACKAGE + module, []).append((name, step))
    out = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    # The steps running in this process, innermost last, each with the
    # time its inner steps took so far (wall, cpu).
    stack: list[list[float]] = []

    def record(**fields: object) -> None:
        # One write per line, so that forked processes append whole lines.
        os.write(out, (json.dumps(dict(fields, pid=os.getpid())) + "\n").encode())

    def wrap(function, step):  # type: ignore[no-untyped-def]
        @functools.wraps(function)
        def timed(*args, **kwargs):  # type: ignore[no-untyped-def]
            wall, cpu = time.monotonic(), time.process_time()
            children = resource.getrusage(resource.RUSAGE_CHILDREN)
            stack.append([0.0, 0.0])
            try:
                return function(*args, **kwargs)
            finally:
                inner = stack.pop()
                now = resource.getrusage(resource.RUSAGE_CHILDREN)
                spent = [time.monotonic() - wall, time.process_time() - cpu]
                if stack:
                    stack[-1][0] += spent[0]
                    stack[-1][1] += spent[1]
                record(step=step, wall=spent[0] - inner[0], cpu=spent[1] - inner[1],
                       children=now.ru_utime + now.ru_stime - children.ru_utime - children.ru_stime,
                       start=wall, end=wall + spent[0], cpu_start=cpu,
                       rss=resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
                       rss_children=now.ru_maxrss)
        return timed

    def patch(module) -> None:  # type: ignore[no-untyped-def]
        for name, step in wanted.pop(module.__name__):
            owner, _, attribute = name.rpartition(".")
            holder = getattr(module, owner, None) if owner else module
            # A function this companion does not have (an older or newer one) is no step of it.
            if hasattr(holder, attribute):
                setattr(holder, attribute, wrap(getattr(holder, attribute), step))

    plain_import = builtins.__import__

    def hooking_import(*args, **kwargs):  # type: ignore[no-untyped-def]
        result = plain_import(*args, **kwargs)
        # A module is patched once its code has run to the end.
        for name in [n for n in wanted if n in sys.modules]:
            if not getattr(sys.modules[name].__spec__, "_initializing", False):
                patch(sys.modules[name])
        return result

    builtins.__import__ = hooking_import
    sys.argv = [companion, *argv]
    runpy.run_path(companion, run_name="__main__")


def one_run(companion: str, program: str, folder: str, log: str, cores: int) -> tuple[float, float, float, int]:
    """adatta once on the drawing in `folder`: wall seconds, CPU seconds
    of the companion with orbilla, peak resident MiB, exit status."""
    out = tempfile.mkdtemp(prefix="out-", dir=folder)
    command = [sys.executable, os.path.abspath(__file__), "--inside", log, companion, "adatta", "grande.dxf",
               "--cartella", out, "--sovrascrivi", "--programma", program]
    if cores:
        command = ["taskset", "-c", f"0-{cores - 1}"] + command
    start = time.monotonic()
    child = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    shutil.rmtree(out)
    with open(log, "a") as f:
        f.write(json.dumps({"step": "launch", "wall": start, "pid": 0}) + "\n")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, os.waitstatus_to_exitcode(status)


def steps_of(log: str, wall: float, cpu: float) -> dict[str, tuple[float, float]]:
    """Wall and CPU seconds of each step in one run's log, with "start" and "rest"."""
    with open(log) as f:
        lines = [json.loads(line) for line in f]
    times = {step: [0.0, 0.0] for step in [*STEPS, "start", "rest"]}
    launch = next(r["wall"] for r in lines if r["step"] == "launch")
    whole = next(r for r in lines if r["step"] == "adatta")
    main = whole["pid"]
    orbilla_cpu = 0.0
    for r in lines:
        if r["step"] in STEPS:
            times[r["step"]][0] += r["wall"] if r["pid"] == main else 0.0
            times[r["step"]][1] += r["cpu"]
            if r["step"] == "orbilla":
                orbilla_cpu += r["children"]
                times["orbilla"][1] += r["children"]
    # Forked steps are timed on their own; their wall time in the command
    # is the part the main process waited for, which stays with the step
    # that started them.
    times["start"] = [whole["start"] - launch, whole["cpu_start"]]
    own = sum(t[0] for step, t in times.items() if step in STEPS and step != "orbilla")
    times["rest"] = [wall - own - times["orbilla"][0] - times["start"][0],
                     cpu - sum(t[1] for t in times.values())]
    return {step: (t[0], t[1]) for step, t in times.items()}


def main() -> int:
    if len(sys.argv) > 1 and sys.argv[1] == "--inside":
        hooked(sys.argv[2], sys.argv[3], sys.argv[4:])
        return 0
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program", help="the built orbilla")
    ap.add_argument("companion", nargs="+", help="orbilla-dxf to time (several: taken in turn)")
    ap.add_argument("--runs", type=int, default=3, help="runs per companion (median)")
    ap.add_argument("--cores", type=int, default=0, help="processors adatta may use (0: all)")
    ap.add_argument("--seed", type=int, default=20261218)
    args = ap.parse_args()
    if args.cores and shutil.which("taskset") is None:
        ap.error("--cores needs taskset")
    # The drawing is benchcompanion.py's, beside this script.
    from benchcompanion import CURVES, POINTS, makeinput

    program = os.path.abspath(args.program)
    companions = [os.path.abspath(c) for c in args.companion]
    runs: list[list[tuple[float, float, float, dict[str, tuple[float, float]]]]] = [[] for _ in companions]
    failed = False
    with tempfile.TemporaryDirectory(prefix="orbilla-adatta-") as folder:
        makeinput(folder, args.seed)
        for _ in range(args.runs):
            for i, companion in enumerate(companions):
                log = os.path.join(folder, "passi.log")
                wall, cpu, peak, status = one_run(companion, program, folder, log, args.cores)
                if status != 0:
                    print(f"companion {i + 1}: exit status {status}", file=sys.stderr)
                    failed = True
                else:
                    runs[i].append((wall, cpu, peak, steps_of(log, wall, cpu)))
                os.remove(log)
    print(f"adatta on {CURVES} x {POINTS} points; {args.cores or 'all'} processors; load average "
          f"{os.getloadavg()[0]:.2f}; {args.runs} runs each, median")
    for i, done in enumerate(runs):
        if not done:
            continue
        wall = statistics.median(r[0] for r in done)
        cpu = statistics.median(r[1] for r in done)
        orbilla = [statistics.median(r[3]["orbilla"][k] for r in done) for k in (0, 1)]
        print(f"\ncompanion {i + 1}: {args.companion[i]}")
        print(f"  adatta {wall:.2f} s wall, {cpu:.2f} s CPU; orbilla {orbilla[0]:.2f} s wall, {orbilla[1]:.2f} s CPU; "
              f"own steps {wall - orbilla[0]:.2f} s wall ({(wall - orbilla[0]) / orbilla[0]:.0%} of orbilla), "
              f"{cpu - orbilla[1]:.2f} s CPU; peak {max(r[2] for r in done):.0f} MiB")
        print(f"  {'step':>10} {'wall s':>8} {'share':>6} {'CPU s':>8} {'share':>6}")
        for step in [*STEPS, "start", "rest"]:
            w = statistics.median(r[3][step][0] for r in done)
            c = statistics.median(r[3][step][1] for r in done)
            print(f"  {step:>10} {w:>8.2f} {w / wall:>6.1%} {c:>8.2f} {c / cpu:>6.1%}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
