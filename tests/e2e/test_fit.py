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

Each case runs once (cached) and the least-squares optimum is computed once
per input; every check is a test of its own."""
import functools
import math
import os
import re
from types import SimpleNamespace

import pytest

from runs import runexample, tempfolder
from ellipse_model import signeddistance, toframe
from example_inputs import datcurves, dxfcurves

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


def label(answers):
    return answers if "\n" not in answers else "signs and turn"


BYNAME = {label(case[0]): case for case in CASES}


@functools.cache
def runfit(orbilla, root, name):
    """Runs one case from a fresh copy of the examples (the shipped answer
    file, or the answers typed out) and reads its texts."""
    answers, _, axes, _, _ = BYNAME[name]
    with tempfolder() as tmp:
        keys = answers if "\n" not in answers else answers.splitlines()
        work, r = runexample(orbilla, root, tmp, keys, timeout=600)
        with open(os.path.join(work, "orbilla.txt"), "rb") as f:
            report = f.read().decode("latin-1")
    console = r.out.decode("latin-1")
    ncurve = len(axes)
    pattern = blockpattern(ncurve)
    values = "".join(field(14, 9) + "\r\n" for _ in range(ncurve + 4))
    return SimpleNamespace(rc=r.rc, stderr=r.err, console=console, report=report, pattern=pattern,
                           reportblocks="".join(m.group(0) for m in re.finditer(pattern, report)),
                           consoleblocks="".join(m.group(0) for m in re.finditer(pattern, console)),
                           final=finalblock(report, ncurve),
                           summary=re.search("Scarto " + field(14, 9) + "\r\n\r\n" + values + r"\Z", console))


def finals(orbilla, root, name):
    """sqm, focal distance, centre X and Y, rotation, semi-major and
    semi-minor axes from the report's final values block."""
    fb = runfit(orbilla, root, name).final
    assert fb is not None, "no final values block with exact labels and widths"
    vals = [float(v) for v in fb.groups()]
    return vals[:5] + [vals[5::2], vals[6::2]]


def summary(orbilla, root, name):
    """The console summary's RMS and raw parameters."""
    cs = runfit(orbilla, root, name).summary
    assert cs is not None, "no console summary"
    values = [float(v) for v in cs.groups()]
    return values[0], values[1:]


@functools.cache
def optimum(root, infile, axes):
    """The example's points, the least-squares optimum from the truth, its
    RMS and the inverse normal matrix."""
    path = os.path.join(root, "examples", infile)
    curves = dxfcurves(path) if infile.endswith(".dxf") else datcurves(path)
    start = [TRUTH["focus"], TRUTH["cx"], TRUTH["cy"], math.radians(TRUTH["rot"])] + list(axes)
    return (curves, start) + leastsquares(start, curves)


each = pytest.mark.parametrize("name", BYNAME)
PARAMETERS = [pytest.param(name, i, id=f"{name}-{label}") for name, case in BYNAME.items()
              for i, label in enumerate(["focal distance", "centre X", "centre Y", "rotation"]
                                        + ["semi-major axis %d" % (k + 1) for k in range(len(case[2]))])]


@each
def test_exit_status_0(orbilla, root, name):
    assert runfit(orbilla, root, name).rc == 0


@each
def test_nothing_on_standard_error(orbilla, root, name):
    # A good fit of a clean input: nothing to warn of.
    assert runfit(orbilla, root, name).stderr == b""


@each
def test_every_progress_block_well_formed(orbilla, root, name):
    o = runfit(orbilla, root, name)
    loose = o.report.count("Scarto quadratico medio           ")
    assert len(re.findall(o.pattern, o.report)) == loose


@each
def test_console_and_report_have_as_many_blocks(orbilla, root, name):
    o = runfit(orbilla, root, name)
    assert o.console.count("Scarto quadratico medio           ") == o.report.count("Scarto quadratico medio           ")


@each
def test_console_and_report_blocks_are_the_same_text(orbilla, root, name):
    o = runfit(orbilla, root, name)
    assert o.reportblocks == o.consoleblocks


@each
def test_final_values_block_with_exact_labels_and_widths(orbilla, root, name):
    assert runfit(orbilla, root, name).final is not None


@each
def test_progress_blocks_right_before_the_final_values(orbilla, root, name):
    o = runfit(orbilla, root, name)
    assert o.final is not None and o.report[:o.final.start()].endswith(o.reportblocks)


@each
def test_progress_blocks_follow_the_approximations_echo(orbilla, root, name):
    o = runfit(orbilla, root, name)
    ncurve = len(BYNAME[name][2])
    assert o.final is not None
    before = o.report[:o.final.start()]
    echo = before[:len(before) - len(o.reportblocks)]
    assert re.search(r"\r\nSemiasse maggiore approssimato %2d +-?\d+\.\d{5}\r\n\r\n\Z" % ncurve, echo) is not None


@each
def test_console_summary_at_the_end_of_the_console(orbilla, root, name):
    assert runfit(orbilla, root, name).summary is not None


@each
def test_console_rms_is_the_reports(orbilla, root, name):
    assert summary(orbilla, root, name)[0] == finals(orbilla, root, name)[0]


@each
def test_console_focal_distance_is_the_reports_up_to_sign(orbilla, root, name):
    raw, focus = summary(orbilla, root, name)[1], finals(orbilla, root, name)[1]
    assert abs(abs(raw[0]) - focus) < 1e-9, (raw[0], focus)


@each
def test_console_centre_is_the_reports(orbilla, root, name):
    raw, (_, _, cx, cy) = summary(orbilla, root, name)[1], finals(orbilla, root, name)[:4]
    assert raw[1] == cx and raw[2] == cy


@each
def test_console_rotation_in_radians_is_the_reports_in_degrees(orbilla, root, name):
    # The console's rotation is in radians with 9 decimals: 5e-10 rad is 3e-8 degrees.
    raw, rot = summary(orbilla, root, name)[1], finals(orbilla, root, name)[4]
    assert abs(raw[3] * DEGREES - rot) < 1e-7, (raw[3], rot)


@each
def test_console_semi_major_axes_are_the_reports_up_to_sign(orbilla, root, name):
    raw, major = summary(orbilla, root, name)[1], finals(orbilla, root, name)[5]
    for k, a in enumerate(major):
        assert abs(abs(raw[4 + k]) - a) < 1e-9, f"semi-major axis {k + 1}: console {raw[4 + k]}, report {a}"


@each
def test_semi_minor_axes_follow_from_focal_distance_and_semi_major_axes(orbilla, root, name):
    _, focus, _, _, _, major, minor = finals(orbilla, root, name)
    for k, (a, b) in enumerate(zip(major, minor), start=1):
        assert abs(math.sqrt(abs(a ** 2 - focus ** 2)) - b) < 1e-7, f"semi-minor axis {k} is {b}"


@pytest.mark.parametrize("name", [name for name, case in BYNAME.items() if case[4]])
def test_console_keeps_the_signs_the_search_left(orbilla, root, name):
    raw = summary(orbilla, root, name)[1]
    assert raw[0] < 0 and raw[4] < 0 and raw[5] > 0, raw


@each
def test_point_counts_are_the_inputs(orbilla, root, name):
    _, infile, axes, _, _ = BYNAME[name]
    curves = optimum(root, infile, tuple(axes))[0]
    report = runfit(orbilla, root, name).report
    assert [len(c) for c in curves] == [int(n) for n in re.findall(r"Numero punti letti curva +\d+ (\d+)", report)]


def fitted(orbilla, root, name):
    """The fitted parameters in the optimum's order, the rotation in radians
    less the whole turns it keeps, and their standard errors."""
    _, infile, axes, noise, turn = BYNAME[name]
    _, focus, cx, cy, rot, major, _ = finals(orbilla, root, name)
    curves, truth, best, bestrms, inv = optimum(root, infile, tuple(axes))
    se = [noise * math.sqrt(inv[i][i]) for i in range(len(truth))]
    return [focus, cx, cy, (rot - turn) / DEGREES] + major, truth, best, bestrms, se


@pytest.mark.parametrize("name, i", PARAMETERS)
def test_parameter_within_4_standard_errors_of_the_truth(orbilla, root, name, i):
    got, truth, _, _, se = fitted(orbilla, root, name)
    off = abs(got[i] - truth[i]) / se[i]
    assert off < 4, "%.9f is %.1f standard errors (%.2g) from %.9f" % (got[i], off, se[i], truth[i])


@pytest.mark.parametrize("name, i", PARAMETERS)
def test_parameter_within_a_hundredth_of_a_standard_error_of_the_optimum(orbilla, root, name, i):
    # The search reaches the least-squares optimum far closer than the noise
    # lets either of them approach the truth.
    got, _, best, _, se = fitted(orbilla, root, name)
    off = abs(got[i] - best[i]) / se[i]
    assert off < 0.01, "%.9f is %.3f standard errors from the optimum %.9f" % (got[i], off, best[i])


@each
def test_rms_not_below_the_optimum(orbilla, root, name):
    # 9 decimals of the RMS: 5e-10.
    sqm, bestrms = finals(orbilla, root, name)[0], fitted(orbilla, root, name)[3]
    assert sqm >= bestrms - 1e-9, "RMS %.9f, optimum %.9f" % (sqm, bestrms)


@each
def test_rms_above_the_optimum_by_less_than_a_millionth(orbilla, root, name):
    sqm, bestrms = finals(orbilla, root, name)[0], fitted(orbilla, root, name)[3]
    assert sqm <= bestrms * (1 + 1e-6) + 1e-9, "RMS %.9f, optimum %.9f" % (sqm, bestrms)


def test_rerun_from_the_coefficient_file_gives_the_same_final_values(orbilla, root):
    # The coefficient file holds the two-curve example's starting values:
    # the same fit, the same final values.
    due, again = runfit(orbilla, root, "duecurve.risposte").final, runfit(orbilla, root, "ripresa.risposte").final
    assert due is not None and again is not None and due.group(0) == again.group(0)
