"""Complete runs on the shipped examples: the whole report and the whole
drawing, read back line by line and compared with the input points and with
an independent computation of the fitted ellipses from the report's final
values.

Each example runs once (cached); every check of its report and drawing is a
test of its own, parametrised over the examples."""
import functools
import math
import os
import subprocess
from types import SimpleNamespace

import pytest

from runs import answerfile, examplefolder, readback, tempfolder
from program_texts import crlflines, lineends
from ellipse_model import near, outline, toworld
from example_inputs import datcurves, dxfcurves

# The shipped examples: two curves from a DXF file, one from a point list,
# and the first again through the coefficient file that names it.
EXAMPLES = {
    "duecurve": ("duecurve.risposte", "duecurve.dxf"),
    "unacurva": ("unacurva.risposte", "unacurva.dat"),
    "ripresa": ("ripresa.risposte", "duecurve.dxf"),
}
POINTCLASS = {"": ("Minore_scarto", 7), "*": ("Scarto", 2), "**": ("Maggiore_scarto_doppio", 1)}
LINECOLOUR = {"elisse": 7, "assi": 2, "cateti": 3}
# The ellipses are computed from the final values of the report. Those have
# 9 decimals, which moves a point of the drawing by well under 1e-7.
TOL = 1e-7


def curvesof(root, infile):
    path = os.path.join(root, "examples", infile)
    return dxfcurves(path) if infile.endswith(".dxf") else datcurves(path)


# ---- one run -------------------------------------------------------------

def runexample(orbilla, root, answers):
    """Runs the program in a fresh copy of the examples, with the answers on
    standard input and standard input left open: a program that waited for
    RETURN at the end would hang here and time out."""
    with tempfolder() as tmp:
        rundir = examplefolder(root, tmp)
        with open(os.path.join(tmp, "out"), "wb") as out, open(os.path.join(tmp, "err"), "wb") as err:
            p = subprocess.Popen([orbilla], cwd=rundir, stdin=subprocess.PIPE, stdout=out, stderr=err)
            p.stdin.write(answerfile(root, answers))
            p.stdin.flush()
            try:
                status = p.wait(timeout=120)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                status = None
            p.stdin.close()
        with open(os.path.join(tmp, "err"), "rb") as f:
            stderr = f.read()
        return status, stderr, readback(rundir, ("orbilla.txt", "orbilla.dxf"))


# ---- the report ------------------------------------------------------------

def readreport(lines, ncurve):
    """Final values and the listing: per curve its rows (j, x, y, r, mark)
    and the value of its "SQM curva " line; and the faults of the layout."""
    faults = []
    final = {}
    i = lines.index("Valori finali parametri ellissi interpolanti")
    final["sqm"] = float(lines[i + 1][len("Scarto quadratico medio "):])
    if lines[i + 2] != "":
        faults.append("no empty line after the RMS")
    final["c"] = float(lines[i + 3][22:])
    final["cx"] = float(lines[i + 4][22:])
    final["cy"] = float(lines[i + 5][22:])
    final["rot"] = float(lines[i + 6][22:])
    final["a"], final["b"] = [], []
    i += 7
    for k in range(1, ncurve + 1):
        if not lines[i].startswith("Semiasse maggiore  %2d " % k):
            faults.append(f"semi-major line of curve {k}: {lines[i]!r}")
        if not lines[i + 1].startswith("Semiasse minore    %2d " % k):
            faults.append(f"semi-minor line of curve {k}: {lines[i + 1]!r}")
        final["a"].append(float(lines[i][22:]))
        final["b"].append(float(lines[i + 1][22:]))
        i += 2
    if lines[i] != "":
        faults.append("no empty line after the final values")
    i += 1
    listing = []
    for k in range(1, ncurve + 1):
        if lines[i] != "Punti sull'orbilla %2d" % k:
            faults.append(f"title of curve {k}: {lines[i]!r}")
        if lines[i + 1] != "          X            Y          Scarto (val. neg. -> punto interno)":
            faults.append(f"column header of curve {k}: {lines[i + 1]!r}")
        i += 2
        rows = []
        while not lines[i].startswith("SQM curva "):
            row = lines[i]
            mark = "**" if row.endswith("  **") else "*" if row.endswith("  *") else ""
            body = row[:44]
            # rows of 44, 47 or 48 characters in fixed columns
            if len(row) != {"": 44, "*": 47, "**": 48}[mark]:
                faults.append(f"row width: {row!r}")
            if not (body[3] == " " and body[16] == " " and body[29] == " "):
                faults.append(f"row columns: {row!r}")
            rows.append((int(body[0:3]), float(body[4:16]), float(body[17:29]), float(body[30:44]), mark))
            i += 1
        if len(lines[i]) != 24:
            faults.append(f"width of {lines[i]!r}")
        listing.append((rows, float(lines[i][10:])))
        if lines[i + 1] != "":
            faults.append(f"no empty line after curve {k}")
        i += 2
    if i != len(lines):
        faults.append(f"the report does not end with the listing ({len(lines) - i} lines more)")
    return final, listing, faults


# ---- the drawing -----------------------------------------------------------

def readentities(lines):
    """POINT and LINE entities between the framing lines, each group in its
    fixed form; returns [(type, layer, colour, [x1, y1, (x2, y2)])] and the
    groups not in their form."""
    out = []
    faults = []
    i = 0
    coordcodes = {"POINT": [" 10", " 20", " 30"], "LINE": [" 10", " 20", " 30", " 11", " 21", " 31"]}

    def form(cond, case):
        if not cond:
            faults.append(case)
        return cond

    ok = True
    while i < len(lines) and ok:
        if not form(i + 6 <= len(lines), f"entity cut short at line {i + 5}"):
            break
        kind = lines[i + 1]
        ok = form(lines[i] == "  0" and kind in coordcodes, f"entity at line {i + 5}: {kind!r}")
        ok = ok and form(lines[i + 2] == "  8" and lines[i + 4] == " 62", f"codes at line {i + 7}")
        if not ok:
            break
        layer, colour = lines[i + 3], lines[i + 5]
        ok = form(len(colour) == 6 and colour.strip().isdigit(), f"colour line {colour!r}")
        i += 6
        coords = []
        if not form(i + 2 * len(coordcodes[kind]) <= len(lines), f"entity cut short at line {i + 5}"):
            break
        for code in coordcodes[kind]:
            value = lines[i + 1]
            ok = ok and form(lines[i] == code, f"group code {lines[i]!r}, want {code!r}")
            if code in (" 30", " 31"):
                ok = ok and form(value == "   0.00000000000", f"Z line {value!r}")
            else:
                # 11 decimals, right-aligned in 16 (wider only for big values)
                ok = ok and form(len(value) >= 16 and value.find(".") == len(value) - 12
                                 and (len(value) == 16 or value[0] != " "), f"coordinate {value!r}")
                coords.append(float(value))
            i += 2
        out.append((kind, layer, int(colour), coords))
    return out, faults


@functools.cache
def outcome(orbilla, root, name):
    """One example's run, its report and drawing read back."""
    answers, infile = EXAMPLES[name]
    status, stderr, files = runexample(orbilla, root, answers)
    return SimpleNamespace(status=status, stderr=stderr, files=files, curves=curvesof(root, infile))


def report(orbilla, root, name):
    """(final values, listing, layout faults) of an example's report."""
    o = outcome(orbilla, root, name)
    return readreport(crlflines(o.files["orbilla.txt"], "report"), len(o.curves))


def drawing(orbilla, root, name):
    """The drawing's lines, which must all end in CR LF."""
    return crlflines(outcome(orbilla, root, name).files["orbilla.dxf"], "drawing")


def entities(orbilla, root, name):
    """(POINTs, LINEs, all entities, form faults) of an example's drawing."""
    ents, faults = readentities(drawing(orbilla, root, name)[4:-4])
    return [e for e in ents if e[0] == "POINT"], [e for e in ents if e[0] == "LINE"], ents, faults


each = pytest.mark.parametrize("name", EXAMPLES)


# ---- the inputs, read here ---------------------------------------------------

@pytest.mark.parametrize("infile, counts", [("duecurve.dxf", [40, 55]), ("unacurva.dat", [20])])
def test_example_input_point_counts(root, infile, counts):
    assert [len(c) for c in curvesof(root, infile)] == counts


# ---- the run -----------------------------------------------------------------

@each
def test_run_ends_with_status_0_without_waiting(orbilla, root, name):
    assert outcome(orbilla, root, name).status == 0, "None: still waiting after the end"


@each
def test_run_writes_nothing_on_standard_error(orbilla, root, name):
    assert outcome(orbilla, root, name).stderr == b""


@each
@pytest.mark.parametrize("output", ["orbilla.txt", "orbilla.dxf"])
def test_run_writes_report_and_drawing(orbilla, root, name, output):
    assert output in outcome(orbilla, root, name).files


@each
@pytest.mark.parametrize("output", ["orbilla.txt", "orbilla.dxf"])
def test_every_line_ends_in_crlf(orbilla, root, name, output):
    assert lineends(outcome(orbilla, root, name).files.get(output, b"")) == []


# ---- the report ---------------------------------------------------------------

@each
def test_report_layout(orbilla, root, name):
    assert report(orbilla, root, name)[2] == []


@each
def test_listing_has_one_row_per_input_point_numbered_from_1(orbilla, root, name):
    listing, curves = report(orbilla, root, name)[1], outcome(orbilla, root, name).curves
    assert [[row[0] for row in rows] for rows, _ in listing] == [list(range(1, len(c) + 1)) for c in curves]


@each
def test_each_row_at_its_input_point(orbilla, root, name):
    listing, curves = report(orbilla, root, name)[1], outcome(orbilla, root, name).curves
    bad = [f"row {k}.{j} at ({x}, {y}), point ({px}, {py})"
           for k, ((rows, _), pts) in enumerate(zip(listing, curves), start=1)
           for (j, x, y, r, mark), (px, py) in zip(rows, pts)
           if not (abs(x - px) <= 5e-7 and abs(y - py) <= 5e-7)]
    assert not bad, f"{len(bad)} cases, first {bad[:3]}"


@each
def test_each_rows_mark_by_residual_against_the_overall_rms(orbilla, root, name):
    """The mark agrees with |r| against the overall RMS wherever the 9
    printed decimals decide it."""
    final, listing, _ = report(orbilla, root, name)
    sqm = final["sqm"]
    eps = 1e-9  # both printed with 9 decimals
    bad = []
    for k, (rows, _) in enumerate(listing, start=1):
        for j, x, y, r, mark in rows:
            if abs(r) > 2 * sqm + eps:
                want = "**"
            elif sqm + eps < abs(r) < 2 * sqm - eps:
                want = "*"
            elif abs(r) < sqm - eps:
                want = ""
            else:
                continue
            if mark != want:
                bad.append(f"row {k}.{j} r = {r}, mark {mark!r}")
    assert not bad, f"{len(bad)} cases, first {bad[:3]}"


@each
def test_curve_rms_agrees_with_its_rows(orbilla, root, name):
    # Each r is within 5e-10 of its true value, so the RMS of the printed
    # values is within about 1e-9 of the true RMS.
    for k, (rows, curvesqm) in enumerate(report(orbilla, root, name)[1], start=1):
        rs = [row[3] for row in rows]
        assert abs(math.sqrt(sum(r * r for r in rs) / len(rs)) - curvesqm) <= 2e-9, f"curve {k} RMS {curvesqm}"


@each
def test_overall_rms_agrees_with_the_rows(orbilla, root, name):
    final, listing, _ = report(orbilla, root, name)
    allr = [row[3] for rows, _ in listing for row in rows]
    ntot = sum(len(c) for c in outcome(orbilla, root, name).curves)
    assert abs(math.sqrt(sum(r * r for r in allr) / ntot) - final["sqm"]) <= 2e-9


@each
def test_some_point_is_above_the_rms(orbilla, root, name):
    assert any(row[4] for rows, _ in report(orbilla, root, name)[1] for row in rows)


# ---- the drawing ----------------------------------------------------------------

@each
def test_drawing_framing(orbilla, root, name):
    d = drawing(orbilla, root, name)
    assert d[:4] == ["  0", "SECTION", "  2", "ENTITIES"]
    assert d[-4:] == ["  0", "ENDSEC", "  0", "EOF"]


@each
def test_drawing_entity_groups_in_their_fixed_form(orbilla, root, name):
    faults = entities(orbilla, root, name)[3]
    assert not faults, f"{len(faults)} cases, first {faults[:3]}"


@each
def test_every_point_before_every_line(orbilla, root, name):
    points, _, ents, _ = entities(orbilla, root, name)
    assert ents[:len(points)] == points


@each
def test_one_point_entity_per_input_point(orbilla, root, name):
    ntot = sum(len(c) for c in outcome(orbilla, root, name).curves)
    assert len(entities(orbilla, root, name)[0]) == ntot


@each
def test_line_entity_count(orbilla, root, name):
    ncurve = len(outcome(orbilla, root, name).curves)
    assert len(entities(orbilla, root, name)[1]) == 2 + 501 * ncurve


@each
def test_each_point_on_the_layer_and_colour_of_its_rows_class(orbilla, root, name):
    rows = [row for rows, _ in report(orbilla, root, name)[1] for row in rows]
    points = entities(orbilla, root, name)[0]
    bad = [f"POINT {n} on {e[1]}/{e[2]}, row mark {row[4]!r}"
           for n, (e, row) in enumerate(zip(points, rows), start=1) if (e[1], e[2]) != POINTCLASS[row[4]]]
    assert len(points) == len(rows) and not bad, f"{len(bad)} cases, first {bad[:3]}"


@each
def test_each_point_at_its_input_point(orbilla, root, name):
    inputs = [p for c in outcome(orbilla, root, name).curves for p in c]
    points = entities(orbilla, root, name)[0]
    # the input has 4 decimals, which the 11 decimals show exactly
    bad = [f"POINT {n} at {e[3]}, input point {p}"
           for n, (e, p) in enumerate(zip(points, inputs), start=1) if not near(e[3], p, 1e-11)]
    assert len(points) == len(inputs) and not bad, f"{len(bad)} cases, first {bad[:3]}"


@each
def test_each_line_with_the_colour_of_its_layer(orbilla, root, name):
    bad = [f"LINE on {e[1]} with colour {e[2]}" for e in entities(orbilla, root, name)[1]
           if LINECOLOUR.get(e[1]) != e[2]]
    assert not bad, f"{len(bad)} cases, first {bad[:3]}"


@each
def test_order_of_the_line_layers(orbilla, root, name):
    ncurve = len(outcome(orbilla, root, name).curves)
    want = ["assi", "assi"] + (["cateti"] * 2 + ["elisse"] * 499) * ncurve
    assert [e[1] for e in entities(orbilla, root, name)[1]] == want


def frame(orbilla, root, name):
    """The final values and the map from the ellipse frame to the drawing."""
    final = report(orbilla, root, name)[0]
    th = math.radians(final["rot"])
    return final, lambda p, q: toworld(final["cx"], final["cy"], th, p, q)


@each
def test_axes_of_the_first_curve(orbilla, root, name):
    final, at = frame(orbilla, root, name)
    lines = entities(orbilla, root, name)[1]
    a1, b1 = final["a"][0], final["b"][0]
    assert near(lines[0][3][:2], at(a1, 0), TOL) and near(lines[0][3][2:], at(-a1, 0), TOL), "major axis"
    assert near(lines[1][3][:2], at(0, b1), TOL) and near(lines[1][3][2:], at(0, -b1), TOL), "minor axis"


def curvelines(orbilla, root, name):
    """Per curve: its number, semi-axes and its 501 lines."""
    final = report(orbilla, root, name)[0]
    lines = entities(orbilla, root, name)[1]
    return [(k + 1, final["a"][k], final["b"][k], lines[2 + 501 * k:2 + 501 * (k + 1)]) for k in range(len(final["a"]))]


@each
def test_focal_construction_lines(orbilla, root, name):
    final, at = frame(orbilla, root, name)
    c = final["c"]
    for k, a, b, lines in curvelines(orbilla, root, name):
        f1, f2 = lines[0][3], lines[1][3]
        assert near(f1[:2], at(c, 0), TOL) and near(f1[2:], at(0, b), TOL), f"curve {k} F1 to B1"
        assert near(f2[:2], at(-c, 0), TOL) and near(f2[2:], at(0, b), TOL), f"curve {k} F2 to B1"


@each
def test_outline_starts_and_closes_on_the_end_of_the_major_axis(orbilla, root, name):
    _, at = frame(orbilla, root, name)
    for k, a, b, lines in curvelines(orbilla, root, name):
        segments = lines[2:]
        assert near(segments[0][3][2:], at(a, 0), TOL), f"curve {k} outline starts at A1"
        assert near(segments[-1][3][:2], at(a, 0), TOL), f"curve {k} outline closes on A1"


@each
def test_outline_on_its_ellipse(orbilla, root, name):
    final = report(orbilla, root, name)[0]
    th = math.radians(final["rot"])
    for k, a, b, lines in curvelines(orbilla, root, name):
        ring = outline(final["cx"], final["cy"], th, a, b)
        worst = 0.0
        for s, e in enumerate(lines[2:], start=1):
            # segment s runs from outline point s + 1 back to point s
            for i, xy in ((s + 1, e[3][:2]), (s, e[3][2:])):
                want = ring[i - 1]
                worst = max(worst, math.hypot(xy[0] - want[0], xy[1] - want[1]))
        assert worst <= TOL, f"curve {k} outline off its ellipse by {worst}"


def test_rerun_from_the_coefficient_file_draws_the_same_drawing(orbilla, root):
    # The coefficient file holds the answers of duecurve.risposte, so the
    # fit starts from the same values and draws the very same drawing.
    again, first = outcome(orbilla, root, "ripresa"), outcome(orbilla, root, "duecurve")
    assert again.files["orbilla.dxf"] == first.files["orbilla.dxf"]
