"""The fit, end to end, on the shipped examples.

Each example runs from a fresh folder beside a link named examples (the
answer files name ../examples/...). The points are read here straight from
the example inputs, and an independent least-squares fit of the same model
(signed orthogonal distances to concentric, confocal ellipses, Gauss-Newton
in double precision, foot points by bisection) gives the optimum and, with
the generator's noise, the standard error of every parameter. The program
must:

- recover the family make_examples.py drew the points from (centre
  (120, 85), 25 degrees, focal distance 30, semi-major axes 50 and 70, or
  60) within 4 standard errors of each parameter;
- end close to the least-squares optimum: every parameter within 0.01
  standard errors of it, its RMS not below the optimum's and above it by
  less than 1e-6 of it;
- write its progress blocks (console first, then the report, the same
  text), the final values block and the console summary with the exact
  labels and widths, and agree between console and report;
- started from a negative focal distance and axis and a rotation one turn
  up, show the raw signs on the console, their absolute values in the
  report and the rotation not reduced to any range;
- write nothing on standard error: no warning for these clean runs.

Usage: test_fit.py ORBILLA REPO_ROOT"""
import math
import os
import re
import sys

from pyharness import check, datcurves, dxfcurves, finish, runexample, scratch, signeddistance, toframe

TRUTH = {"cx": 120.0, "cy": 85.0, "rot": 25.0, "focus": 30.0}
CASES = [
    # answers (a file of examples/ or the text itself), input file,
    # semi-major axes of the family, noise per coordinate, whole turns
    # (degrees) the rotation keeps from its start
    ("duecurve.risposte", "duecurve.dxf", [50.0, 70.0], 0.05, 0),
    ("unacurva.risposte", "unacurva.dat", [60.0], 0.02, 0),
    ("ripresa.risposte", "duecurve.dxf", [50.0, 70.0], 0.05, 0),
    # Negative focal distance and first axis, rotation one turn up: the
    # search keeps the signs (console) and the turn (report, not reduced).
    ("../examples/duecurve.dxf\n118\n87\n380\n-25\n-48\n72\n", "duecurve.dxf", [50.0, 70.0], 0.05, 360),
]
DEGREES = 57.29577951308232  # the program's factor from radians to degrees


def field(width, decimals):
    """A number right-aligned in exactly `width` characters with `decimals`
    decimals, followed by the line end (the examples' values never widen a
    field)."""
    return r"((?= *-?\d+\.\d{%d}\r\n)[ \d.-]{%d})" % (decimals, width)


# ---- an independent least-squares fit of the same model ----

def residuals(p, curves):
    """p = [focus, cx, cy, rotation (radians), a_1 ...]; a positive rotation
    turns the focal axis clockwise."""
    c, cx, cy, th = p[0], p[1], p[2], p[3]
    out = []
    for k, pts in enumerate(curves):
        a = abs(p[4 + k])
        b = math.sqrt(abs(a * a - c * c))
        for px, py in pts:
            out.append(signeddistance(a, b, *toframe(cx, cy, th, px, py)))
    return out


def solve(m, v):
    """Gauss-Jordan with partial pivoting; returns m^-1 v, or m^-1 if v is None."""
    n = len(m)
    rhs = [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)] if v is None else [[x] for x in v]
    a = [row[:] + r[:] for row, r in zip(m, rhs)]
    for col in range(n):
        piv = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[piv] = a[piv], a[col]
        pv = a[col][col]
        a[col] = [x / pv for x in a[col]]
        for r in range(n):
            if r != col and a[r][col] != 0.0:
                f = a[r][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    sol = [row[n:] for row in a]
    return sol if v is None else [s[0] for s in sol]


def jacobian(p, curves):
    cols = []
    for i in range(len(p)):
        h = 1e-6 * max(1.0, abs(p[i]))
        up, dn = p[:], p[:]
        up[i] += h
        dn[i] -= h
        ru, rd = residuals(up, curves), residuals(dn, curves)
        cols.append([(u - d) / (2 * h) for u, d in zip(ru, rd)])
    return [list(row) for row in zip(*cols)]


def leastsquares(p, curves):
    for _ in range(30):
        r = residuals(p, curves)
        j = jacobian(p, curves)
        jtj = [[sum(row[i] * row[k] for row in j) for k in range(len(p))] for i in range(len(p))]
        jtr = [sum(row[i] * ri for row, ri in zip(j, r)) for i in range(len(p))]
        dp = solve(jtj, jtr)
        p = [pi - di for pi, di in zip(p, dp)]
        if max(abs(d) for d in dp) < 1e-11:
            break
    r = residuals(p, curves)
    j = jacobian(p, curves)
    jtj = [[sum(row[i] * row[k] for row in j) for k in range(len(p))] for i in range(len(p))]
    return p, math.sqrt(sum(x * x for x in r) / len(r)), solve(jtj, None)


# ---- the program's texts ----

def blockpattern(ncurve):
    """A progress block: labels of 34, 32 and 31 characters."""
    lines = [
        "Scarto quadratico medio {11}" + field(14, 9),
        "Coordinata calcolata X centro {3}" + field(12, 5),
        "Coordinata calcolata Y centro {3}" + field(12, 5),
        "Rotazione calcolata in gradi {4}" + field(12, 5),
        "Distanza calcolata centro fuoco " + field(12, 5),
    ] + ["Semiasse maggiore calcolato %2d " % k + field(12, 5) for k in range(1, ncurve + 1)] + [""]
    return "".join(line + "\r\n" for line in lines)


def finalblock(report, ncurve):
    """The final values block: labels of 24 (RMS), 22 and 19 + 3 characters."""
    lines = ["Valori finali parametri ellissi interpolanti",
             "Scarto quadratico medio " + field(12, 9), "",
             "Distanza fuoco centro " + field(14, 9),
             "Delta X {15}" + field(14, 9),
             "Delta Y {15}" + field(14, 9),
             "Rotazione in gradi {4}" + field(14, 9)]
    for k in range(1, ncurve + 1):
        lines += ["Semiasse maggiore  %2d " % k + field(14, 9), "Semiasse minore    %2d " % k + field(14, 9)]
    lines.append("")
    return re.search("".join(line + "\r\n" for line in lines), report)


def runfit(binary, repo, answers):
    """Runs one case from a fresh copy of the examples: the shipped answer
    file, or the answers typed out."""
    with scratch() as tmp:
        keys = answers if "\n" not in answers else answers.splitlines()
        work, r = runexample(binary, repo, tmp, keys, timeout=600)
        with open(os.path.join(work, "orbilla.txt"), "rb") as f:
            report = f.read().decode("latin-1")
        return r.rc, r.out.decode("latin-1"), report, r.err


def examine(binary, repo, answers, infile, axes, noise, turn, finals):
    name = answers if "\n" not in answers else "signs and turn"
    rc, console, report, stderr = runfit(binary, repo, answers)
    check(rc == 0, "%s: exit status %d" % (name, rc))
    # A good fit of a clean input: nothing to warn of.
    check(stderr == b"", "%s: standard error %r" % (name, stderr[:300]))
    ncurve = len(axes)
    npar = ncurve + 4

    # Progress blocks: every block complete and exact, the same on the
    # console and in the report, in the report before the final values.
    loose = report.count("Scarto quadratico medio           ")
    pattern = blockpattern(ncurve)
    strict = re.findall(pattern, report)
    check(len(strict) == loose, "%s: %d progress blocks, %d of them well formed" % (name, loose, len(strict)))
    check(console.count("Scarto quadratico medio           ") == loose, "%s: console and report block counts" % name)
    reportblocks = "".join(m.group(0) for m in re.finditer(pattern, report))
    consoleblocks = "".join(m.group(0) for m in re.finditer(pattern, console))
    check(reportblocks == consoleblocks, "%s: console and report blocks differ" % name)

    # In the report: the approximations' echo, the blocks one after the
    # other, the final values block.
    fb = finalblock(report, ncurve)
    check(fb is not None, "%s: final values block with exact labels and widths" % name)
    if fb is None:
        return
    before = report[:fb.start()]
    check(before.endswith(reportblocks), "%s: progress blocks not right before the final values" % name)
    echo = before[:len(before) - len(reportblocks)]
    check(re.search(r"\r\nSemiasse maggiore approssimato %2d +-?\d+\.\d{5}\r\n\r\n\Z" % ncurve, echo) is not None,
          "%s: the blocks do not follow the approximations' echo" % name)
    vals = [float(v) for v in fb.groups()]
    sqm, focus, cx, cy, rot = vals[:5]
    major = vals[5::2]
    minor = vals[6::2]

    # Console summary, at the very end of the console output.
    cs = re.search("Scarto " + field(14, 9) + "\r\n\r\n" + "".join(field(14, 9) + "\r\n" for _ in range(npar)) + r"\Z",
                   console)
    check(cs is not None, "%s: console summary" % name)
    if cs is None:
        return
    csum = [float(v) for v in cs.groups()]
    check(csum[0] == sqm, "%s: console RMS %r, report %r" % (name, csum[0], sqm))
    raw = csum[1:]
    check(abs(abs(raw[0]) - focus) < 1e-9, "%s: focal distance, console %r report %r" % (name, raw[0], focus))
    check(raw[1] == cx and raw[2] == cy, "%s: centre differs between console and report" % name)
    # The console's rotation is in radians with 9 decimals: 5e-10 rad is 3e-8 degrees.
    check(abs(raw[3] * DEGREES - rot) < 1e-7, "%s: rotation %r rad against %r degrees" % (name, raw[3], rot))
    for k in range(ncurve):
        check(abs(abs(raw[4 + k]) - major[k]) < 1e-9, "%s: semi-major axis %d" % (name, k + 1))
        b = math.sqrt(abs(major[k] ** 2 - focus ** 2))
        check(abs(b - minor[k]) < 1e-7, "%s: semi-minor axis %d is %r, sqrt|a^2-c^2| %r" % (name, k + 1, minor[k], b))
    if turn:
        # Raw values on the console: the signs the search left.
        check(raw[0] < 0 and raw[4] < 0 and raw[5] > 0, "%s: console signs %r" % (name, raw))
    finals[answers] = fb.group(0)

    # The fit itself, against an independent least-squares solution.
    path = os.path.join(repo, "examples", infile)
    curves = dxfcurves(path) if infile.endswith(".dxf") else datcurves(path)
    check([len(c) for c in curves] == [int(n) for n in re.findall(r"Numero punti letti curva +\d+ (\d+)", report)],
          "%s: point counts" % name)
    start = [TRUTH["focus"], TRUTH["cx"], TRUTH["cy"], math.radians(TRUTH["rot"])] + axes
    best, bestrms, inv = leastsquares(start, curves)
    se = [noise * math.sqrt(inv[i][i]) for i in range(len(start))]
    fitted = [focus, cx, cy, (rot - turn) / DEGREES] + major
    truth = start
    names = ["focal distance", "centre X", "centre Y", "rotation"] + ["semi-major axis %d" % (k + 1) for k in range(ncurve)]
    for i, label in enumerate(names):
        off = abs(fitted[i] - truth[i]) / se[i]
        check(off < 4, "%s: %s %.9f is %.1f standard errors (%.2g) from %.9f" % (
            name, label, fitted[i], off, se[i], truth[i]))
    # The search reaches the least-squares optimum far closer than the noise
    # lets either of them approach the truth.
    for i, label in enumerate(names):
        off = abs(fitted[i] - best[i]) / se[i]
        check(off < 0.01, "%s: %s %.9f is %.3f standard errors from the optimum %.9f" % (
            name, label, fitted[i], off, best[i]))
    # 9 decimals of the RMS: 5e-10.
    check(sqm >= bestrms - 1e-9, "%s: RMS %.9f below the least-squares optimum %.9f" % (name, sqm, bestrms))
    check(sqm <= bestrms * (1 + 1e-6) + 1e-9, "%s: RMS %.9f, optimum %.9f" % (name, sqm, bestrms))
    print("%s: RMS %.9f (optimum %.9f), %d progress blocks; standard errors %s; offsets from the truth %s" % (
        name, sqm, bestrms, len(strict), " ".join("%.2g" % e for e in se),
        " ".join("%.2f" % ((fitted[i] - truth[i]) / se[i]) for i in range(len(start)))))


def main():
    binary = os.path.abspath(sys.argv[1])
    repo = os.path.abspath(sys.argv[2])
    finals = {}
    for answers, infile, axes, noise, turn in CASES:
        examine(binary, repo, answers, infile, axes, noise, turn, finals)
    # The coefficient file holds the two-curve example's starting values:
    # the same fit, the same final values.
    if "duecurve.risposte" in finals and "ripresa.risposte" in finals:
        check(finals["duecurve.risposte"] == finals["ripresa.risposte"], "re-run from the coefficient file differs")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
