#!/usr/bin/env python3
"""Measures the web page of a run (orbilla-dxf pagina) for 5 x 400 and
30 x 2000 points: its size, the time the companion takes to write it, and
headless Chromium's time to first contentful paint and until the page's
script is ready (pointer and zoom work), from the start of navigation.

Writes, into a temporary folder, a drawing per size with points near the
family of tools/timeruns.py (fixed seed), fits it once with the built
program, writes the page, then opens it several times, each in a fresh
browser with a fresh profile, and prints the medians.

    python3 tools/timepage.py build/orbilla companion/orbilla-dxf
    python3 tools/timepage.py build/orbilla companion/orbilla-dxf --sizes 30x2000 --runs 7"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

# The browser driver of the tests and the examples' generator, imported
# where they are used; timeruns.py is beside this script.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "interop"))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

# Waits for the first contentful paint to be recorded (or 10 s).
TIMES = """new Promise(done => {
  const report = () => done(JSON.stringify({
    paint: (performance.getEntriesByName("first-contentful-paint")[0] || {}).startTime,
    ready: (performance.getEntriesByName("pronta")[0] || {}).startTime,
    load: performance.getEntriesByType("navigation")[0].loadEventEnd}));
  new PerformanceObserver(report).observe({type: "paint", buffered: true});
  setTimeout(report, 10000);
})"""


def run(program: str, companion: list[str], folder: str, name: str, seed: int) -> tuple[str, float]:
    """The fitted run of size `name` in `folder`; the page written there, and the seconds it took."""
    from make_examples import dxf
    from timeruns import SIZES, answers, curve
    rng = random.Random(seed)
    sizes = SIZES[name]
    with open(os.path.join(folder, "ingresso.dxf"), "w", newline="") as f:
        f.write(dxf([curve(k, n, rng) for k, n in enumerate(sizes, start=1)]))
    with open(os.path.join(folder, "risposte"), "w") as f:
        f.write(answers("ingresso.dxf", len(sizes)))
    with open(os.path.join(folder, "risposte"), "rb") as stdin:
        subprocess.run([program], cwd=folder, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
    start = time.perf_counter()
    subprocess.run(companion + ["pagina", ".", "pagina.html"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "pagina.html"), time.perf_counter() - start


def opened(page: str) -> tuple[float, float, float]:
    """First paint, script ready and load end in ms from navigation, in a fresh browser."""
    import chromium
    with chromium.Browser(width=1280, height=1000) as b:
        b.load(page)
        t = json.loads(b.evaluate(TIMES))
    return t.get("paint", float("nan")), t.get("ready", float("nan")), t["load"]


def main() -> int:
    import chromium
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program", help="the built orbilla")
    ap.add_argument("companion", help="orbilla-dxf")
    ap.add_argument("--sizes", default="5x400,30x2000")
    ap.add_argument("--runs", type=int, default=5, help="page openings per size (median)")
    ap.add_argument("--seed", type=int, default=20261219)
    args = ap.parse_args()
    if chromium.executable() is None:
        ap.error("chromium is not installed")
    companion = [sys.executable, os.path.abspath(args.companion)]
    print(f"load average {os.getloadavg()[0]:.2f}; {args.runs} openings each, median (min-max), ms from navigation")
    print(f"{'size':>8} {'page MB':>8} {'write s':>8} {'first paint':>20} {'script ready':>20} {'load end':>20}")
    for name in args.sizes.split(","):
        with tempfile.TemporaryDirectory(prefix="orbilla-page-") as folder:
            page, seconds = run(os.path.abspath(args.program), companion, folder, name, args.seed)
            size = os.path.getsize(page) / 1e6
            times = list(zip(*(opened(page) for _ in range(args.runs))))
            cells = [f"{statistics.median(t):7.0f} ({min(t):.0f}-{max(t):.0f})" for t in times]
            print(f"{name:>8} {size:>8.2f} {seconds:>8.2f} " + " ".join(f"{c:>20}" for c in cells), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
