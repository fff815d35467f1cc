#!/usr/bin/env python3
"""Complete runs on the shipped examples: the whole report and the whole
drawing, read back line by line and compared with the input points and with
an independent computation of the fitted ellipses from the report's final
values.

Usage: test_drawing.py <orbilla binary> <repo root>"""
import math
import os
import subprocess
import sys

from pyharness import (answerfile, check, datcurves, dxfcurves, examplefolder, finish, group, lineends, near, outline,
                       readback, scratch, toworld)

BIN, ROOT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
EXAMPLES = os.path.join(ROOT, "examples")


# ---- one run -------------------------------------------------------------

def run(answers):
    """Runs the program in a fresh copy of the examples, with the answers on
    standard input and standard input left open: a program that waited for
    RETURN at the end would hang here and time out."""
    with scratch() as tmp:
        rundir = examplefolder(ROOT, tmp)
        with open(os.path.join(tmp, "out"), "wb") as out, open(os.path.join(tmp, "err"), "wb") as err:
            p = subprocess.Popen([BIN], cwd=rundir, stdin=subprocess.PIPE, stdout=out, stderr=err)
            p.stdin.write(answerfile(ROOT, answers))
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

def textlines(data, what):
    """The lines of a text whose every line ends in CR LF."""
    check(not lineends(data), f"{what}: {lineends(data)}")
    return data.decode("latin-1").split("\r\n")[:-1]


def readreport(lines, ncurve, what):
    """Final values and the listing: per curve its rows (j, x, y, r, mark)
    and the value of its "SQM curva " line."""
    final = {}
    i = lines.index("Valori finali parametri ellissi interpolanti")
    final["sqm"] = float(lines[i + 1][len("Scarto quadratico medio "):])
    check(lines[i + 2] == "", f"{what}: empty line after the RMS")
    final["c"] = float(lines[i + 3][22:])
    final["cx"] = float(lines[i + 4][22:])
    final["cy"] = float(lines[i + 5][22:])
    final["rot"] = float(lines[i + 6][22:])
    final["a"], final["b"] = [], []
    i += 7
    for k in range(1, ncurve + 1):
        check(lines[i].startswith("Semiasse maggiore  %2d " % k), f"{what}: semi-major line of curve {k}")
        check(lines[i + 1].startswith("Semiasse minore    %2d " % k), f"{what}: semi-minor line of curve {k}")
        final["a"].append(float(lines[i][22:]))
        final["b"].append(float(lines[i + 1][22:]))
        i += 2
    check(lines[i] == "", f"{what}: empty line after the final values")
    i += 1
    listing = []
    widths = group(f"{what}: rows 44, 47 or 48 characters in fixed columns")
    for k in range(1, ncurve + 1):
        check(lines[i] == "Punti sull'orbilla %2d" % k, f"{what}: title of curve {k}: {lines[i]!r}")
        check(lines[i + 1] == "          X            Y          Scarto (val. neg. -> punto interno)",
              f"{what}: column header of curve {k}")
        i += 2
        rows = []
        while not lines[i].startswith("SQM curva "):
            row = lines[i]
            mark = "**" if row.endswith("  **") else "*" if row.endswith("  *") else ""
            body = row[:44]
            widths.check(len(row) == {"": 44, "*": 47, "**": 48}[mark], row)
            widths.check(body[3] == " " and body[16] == " " and body[29] == " ", row)
            rows.append((int(body[0:3]), float(body[4:16]), float(body[17:29]), float(body[30:44]), mark))
            i += 1
        check(len(lines[i]) == 24, f"{what}: width of {lines[i]!r}")
        listing.append((rows, float(lines[i][10:])))
        check(lines[i + 1] == "", f"{what}: empty line after curve {k}")
        i += 2
    widths.done()
    check(i == len(lines), f"{what}: the report ends with the listing ({len(lines) - i} lines more)")
    return final, listing


# ---- the drawing -----------------------------------------------------------

def readentities(lines, what):
    """POINT and LINE entities between the framing lines, each group in its
    fixed form; returns (type, layer, colour, [x1, y1, (x2, y2)])."""
    out = []
    i = 0
    ok = True
    form = group(f"{what}: entity groups in their fixed form")
    coordcodes = {"POINT": [" 10", " 20", " 30"], "LINE": [" 10", " 20", " 30", " 11", " 21", " 31"]}
    while i < len(lines) and ok:
        if not form.check(i + 6 <= len(lines), f"entity cut short at line {i + 5}"):
            break
        kind = lines[i + 1]
        ok = form.check(lines[i] == "  0" and kind in coordcodes, f"entity at line {i + 5}: {kind!r}")
        ok = ok and form.check(lines[i + 2] == "  8" and lines[i + 4] == " 62", f"codes at line {i + 7}")
        if not ok:
            break
        layer, colour = lines[i + 3], lines[i + 5]
        ok = form.check(len(colour) == 6 and colour.strip().isdigit(), f"colour line {colour!r}")
        i += 6
        coords = []
        if not form.check(i + 2 * len(coordcodes[kind]) <= len(lines), f"entity cut short at line {i + 5}"):
            break
        for code in coordcodes[kind]:
            value = lines[i + 1]
            ok = ok and form.check(lines[i] == code, f"group code {lines[i]!r}, want {code!r}")
            if code in (" 30", " 31"):
                ok = ok and form.check(value == "   0.00000000000", f"Z line {value!r}")
            else:
                # 11 decimals, right-aligned in 16 (wider only for big values)
                ok = ok and form.check(len(value) >= 16 and value.find(".") == len(value) - 12
                                       and (len(value) == 16 or value[0] != " "), f"coordinate {value!r}")
                coords.append(float(value))
            i += 2
        out.append((kind, layer, int(colour), coords))
    form.done()
    return out


POINTCLASS = {"": ("Minore_scarto", 7), "*": ("Scarto", 2), "**": ("Maggiore_scarto_doppio", 1)}
LINECOLOUR = {"elisse": 7, "assi": 2, "cateti": 3}


def checkrun(what, answers, curves):
    """Runs one example and checks all of its report and drawing; a file too
    malformed to read on counts as one failure."""
    try:
        return checkfiles(what, answers, curves)
    except (ValueError, IndexError, KeyError) as exc:
        check(False, f"{what}: output not readable: {exc!r}")
        return None


def checkfiles(what, answers, curves):
    status, stderr, files = run(answers)
    check(status == 0, f"{what}: exit status {status} (None: still waiting after the end)")
    check(stderr == b"", f"{what}: nothing on standard error: {stderr[:200]!r}")
    if not check("orbilla.txt" in files and "orbilla.dxf" in files, f"{what}: report and drawing written"):
        return None
    ncurve = len(curves)
    ntot = sum(len(c) for c in curves)

    final, listing = readreport(textlines(files["orbilla.txt"], what + " report"), ncurve, what)
    sqm = final["sqm"]

    # Rows: one per input point, numbered from 1, at the point itself; the
    # mark agrees with |r| against the overall RMS wherever the 9 printed
    # decimals decide it; curve and overall RMS agree with the rows.
    allr = []
    placed = group(f"{what}: each row at its input point")
    marked = group(f"{what}: each row's mark by |r| against the overall RMS")
    for k, (rows, curvesqm) in enumerate(listing, start=1):
        pts = curves[k - 1]
        check(len(rows) == len(pts), f"{what}: curve {k} has {len(rows)} rows for {len(pts)} points")
        for (j, x, y, r, mark), (px, py) in zip(rows, pts):
            placed.check(abs(x - px) <= 5e-7 and abs(y - py) <= 5e-7, f"row {k}.{j} at ({x}, {y}), point ({px}, {py})")
            eps = 1e-9  # both printed with 9 decimals
            if abs(r) > 2 * sqm + eps:
                marked.check(mark == "**", f"row {k}.{j} r = {r} is far, mark {mark!r}")
            elif sqm + eps < abs(r) < 2 * sqm - eps:
                marked.check(mark == "*", f"row {k}.{j} r = {r} is middle, mark {mark!r}")
            elif abs(r) < sqm - eps:
                marked.check(mark == "", f"row {k}.{j} r = {r} is near, mark {mark!r}")
        check([row[0] for row in rows] == list(range(1, len(pts) + 1)),
              f"{what}: curve {k} rows numbered 1..n for its points")
        rs = [row[3] for row in rows]
        allr += rs
        # Each r is within 5e-10 of its true value, so the RMS of the
        # printed values is within about 1e-9 of the true RMS.
        check(abs(math.sqrt(sum(r * r for r in rs) / len(rs)) - curvesqm) <= 2e-9,
              f"{what}: curve {k} RMS {curvesqm} against its rows")
    placed.done()
    marked.done()
    check(abs(math.sqrt(sum(r * r for r in allr) / ntot) - sqm) <= 2e-9, f"{what}: overall RMS {sqm} against the rows")
    check(any(row[4] for rows, _ in listing for row in rows), f"{what}: some point is above the RMS")

    # The drawing: fixed framing, the points first, then the lines.
    d = textlines(files["orbilla.dxf"], what + " drawing")
    check(d[:4] == ["  0", "SECTION", "  2", "ENTITIES"], f"{what}: first four lines {d[:4]}")
    check(d[-4:] == ["  0", "ENDSEC", "  0", "EOF"], f"{what}: last four lines {d[-4:]}")
    ents = readentities(d[4:-4], what)
    points = [e for e in ents if e[0] == "POINT"]
    lines = [e for e in ents if e[0] == "LINE"]
    check(ents[:len(points)] == points, f"{what}: every POINT before every LINE")
    check(len(points) == ntot, f"{what}: {len(points)} POINT entities for {ntot} points")
    check(len(lines) == 2 + 501 * ncurve, f"{what}: {len(lines)} LINE entities, want {2 + 501 * ncurve}")

    rows = [row for rows, _ in listing for row in rows]
    inputs = [p for c in curves for p in c]
    layered = group(f"{what}: each POINT on the layer and colour of its row's class")
    pointed = group(f"{what}: each POINT at its input point")
    for n, (e, row, p) in enumerate(zip(points, rows, inputs), start=1):
        layered.check((e[1], e[2]) == POINTCLASS[row[4]], f"POINT {n} on {e[1]}/{e[2]}, row mark {row[4]!r}")
        # the input has 4 decimals, which the 11 decimals show exactly
        pointed.check(near(e[3], p, 1e-11), f"POINT {n} at {e[3]}, input point {p}")
    layered.done()
    pointed.done()
    coloured = group(f"{what}: each LINE with the colour of its layer")
    for e in lines:
        coloured.check(LINECOLOUR.get(e[1]) == e[2], f"LINE on {e[1]} with colour {e[2]}")
    coloured.done()

    # The ellipses, computed from the final values of the report. Those have
    # 9 decimals, which moves a point of the drawing by well under 1e-7.
    th = math.radians(final["rot"])
    cx, cy, c = final["cx"], final["cy"], final["c"]
    tol = 1e-7

    def at(p, q):
        return toworld(cx, cy, th, p, q)

    expected = ["assi", "assi"] + (["cateti"] * 2 + ["elisse"] * 499) * ncurve
    check([e[1] for e in lines] == expected, f"{what}: order of the LINE layers")
    a1, b1 = final["a"][0], final["b"][0]
    check(near(lines[0][3][:2], at(a1, 0), tol) and near(lines[0][3][2:], at(-a1, 0), tol), f"{what}: major axis")
    check(near(lines[1][3][:2], at(0, b1), tol) and near(lines[1][3][2:], at(0, -b1), tol), f"{what}: minor axis")
    start = 2
    for k in range(ncurve):
        a, b = final["a"][k], final["b"][k]
        f1, f2 = lines[start][3], lines[start + 1][3]
        check(near(f1[:2], at(c, 0), tol) and near(f1[2:], at(0, b), tol), f"{what}: curve {k + 1} F1 to B1")
        check(near(f2[:2], at(-c, 0), tol) and near(f2[2:], at(0, b), tol), f"{what}: curve {k + 1} F2 to B1")
        segments = lines[start + 2:start + 501]
        check(near(segments[0][3][2:], at(a, 0), tol), f"{what}: curve {k + 1} outline starts at A1")
        check(near(segments[-1][3][:2], at(a, 0), tol), f"{what}: curve {k + 1} outline closes on A1")
        ring = outline(cx, cy, th, a, b)
        worst = 0.0
        for s, e in enumerate(segments, start=1):
            # segment s runs from outline point s + 1 back to point s
            for i, xy in ((s + 1, e[3][:2]), (s, e[3][2:])):
                want = ring[i - 1]
                worst = max(worst, math.hypot(xy[0] - want[0], xy[1] - want[1]))
        check(worst <= tol, f"{what}: curve {k + 1} outline off its ellipse by {worst}")
        start += 501
    return files


# The shipped examples: two curves from a DXF file, one from a point list,
# and the first again through the coefficient file that names it.
due = dxfcurves(os.path.join(EXAMPLES, "duecurve.dxf"))
check([len(c) for c in due] == [40, 55], f"duecurve.dxf has polylines of {[len(c) for c in due]} vertices")
una = datcurves(os.path.join(EXAMPLES, "unacurva.dat"))
check(len(una[0]) == 20, "unacurva.dat has 20 points")

first = checkrun("duecurve", "duecurve.risposte", due)
checkrun("unacurva", "unacurva.risposte", una)
again = checkrun("ripresa", "ripresa.risposte", due)
if first and again:
    # The coefficient file holds the answers of duecurve.risposte, so the
    # fit starts from the same values and draws the very same drawing.
    check(first["orbilla.dxf"] == again["orbilla.dxf"], "ripresa draws the drawing of duecurve byte for byte")

sys.exit(finish())
