"""orbilla.dxf opens in an independent DXF library and holds what the run
wrote.

Runs the shipped two-curve example, as the README's first command does,
then reads the drawing with the library: it must load and audit without
error; its POINT entities must be the listing's points, in its order, on
the layer of their class; its LINE entities must be, per curve, the axes
(first curve only), the two lines from the foci to the end of the minor
axis and a closed 499-segment outline. Every coordinate is compared with
an ellipse computed here from the final values of the report, and every
residual of the listing with a distance computed here by another method.

Tolerances: the final values carry 9 decimals, so recomputed coordinates
and residuals can differ by a few 1e-9 drawing units; 1e-8 is allowed.

Usage: test_dxf_output.py ORBILLA REPO_ROOT"""
import collections
import math
import os
import sys

import ezdxf

from pyharness import (Report, check, examplerun, finish, near, outline, readlines, scratch, signeddistance, toframe,
                       toworld)

TOL = 1e-8

POINT_LAYERS = {"**": ("Maggiore_scarto_doppio", 1), "*": ("Scarto", 2), "": ("Minore_scarto", 7)}
LINE_COLOURS = {"assi": 2, "cateti": 3, "elisse": 7}


def checkpoints(rep, points):
    rows = [(k, row) for k in sorted(rep.listing) for row in rep.listing[k]]
    check(len(points) == len(rows) == sum(rep.counts.values()),
          f"{len(points)} POINT entities, {len(rows)} listing rows, {sum(rep.counts.values())} points read")
    bylayer = collections.Counter(p.dxf.layer for p in points)
    bymark = collections.Counter(POINT_LAYERS[row[3]][0] for _, row in rows)
    check(bylayer == bymark, f"POINTs per layer {dict(bylayer)} != listing classes {dict(bymark)}")
    c, cx, cy, theta, axes = rep.family()
    sqm = rep.sqm
    bad = collections.Counter()
    for p, (k, (x, y, r, mark)) in zip(points, rows):
        layer, colour = POINT_LAYERS[mark]
        loc = p.dxf.location
        if p.dxf.layer != layer or p.dxf.color != colour:
            bad["layer or colour differs from the listing's mark"] += 1
        if abs(loc.x - float(x)) > 5e-7 or abs(loc.y - float(y)) > 5e-7 or loc.z != 0:
            bad["coordinates differ from the listing's row"] += 1
        a = axes[k]
        b = math.sqrt(abs(a * a - c * c))
        rr = signeddistance(a, b, *toframe(cx, cy, theta, loc.x, loc.y))
        if abs(rr - float(r)) > TOL:
            bad["listed residual differs from the recomputed distance"] += 1
        # The class follows from the recomputed residual too, except within
        # the tolerance of a threshold.
        if abs(abs(rr) - sqm) > TOL and abs(abs(rr) - 2 * sqm) > TOL:
            want = "**" if abs(rr) > 2 * sqm else "*" if abs(rr) > sqm else ""
            if want != mark:
                bad["class differs from the recomputed residual"] += 1
    for what, n in bad.items():
        check(False, f"{n} points: {what}")
    check(not bad, "every POINT matches its listing row and the recomputed residual")
    check(len(set(bymark)) >= 2, "the example exercises more than one point class")


def checklines(rep, lines):
    c, cx, cy, theta, axes = rep.family()
    ncurve = len(axes)
    check(len(lines) == 2 + 501 * ncurve, f"{len(lines)} LINE entities for {ncurve} curves")
    for ln in lines:
        if ln.dxf.color != LINE_COLOURS.get(ln.dxf.layer) or ln.dxf.start.z != 0 or ln.dxf.end.z != 0:
            check(False, f"LINE on layer {ln.dxf.layer} colour {ln.dxf.color} z {ln.dxf.start.z}, {ln.dxf.end.z}")
            return
    pos = 0
    for k in range(1, ncurve + 1):
        a = axes[k]
        b = math.sqrt(a * a - c * c)
        check(abs(b - rep.final[("minore", k)]) <= 1e-8, f"curve {k}: report's semi-minor axis is sqrt(a^2 - c^2)")
        world = lambda p, q: toworld(cx, cy, theta, p, q)  # noqa: E731
        expect = []
        if k == 1:
            expect += [("assi", world(a, 0), world(-a, 0)), ("assi", world(0, b), world(0, -b))]
        expect += [("cateti", world(c, 0), world(0, b)), ("cateti", world(-c, 0), world(0, b))]
        ring = outline(cx, cy, theta, a, b)
        expect += [("elisse", ring[i], ring[i - 1]) for i in range(1, len(ring))]
        got = lines[pos:pos + len(expect)]
        pos += len(expect)
        wrong = [i for i, (ln, (layer, s, e)) in enumerate(zip(got, expect))
                 if ln.dxf.layer != layer or not near(ln.dxf.start, s, TOL) or not near(ln.dxf.end, e, TOL)]
        check(len(got) == len(expect) and not wrong,
              f"curve {k}: {len(wrong)} of {len(expect)} lines differ from the recomputed ellipse"
              + (f", first at {wrong[0]}: {got[wrong[0]].dxf.layer} {got[wrong[0]].dxf.start} "
                 f"{got[wrong[0]].dxf.end} expected {expect[wrong[0]]}" if wrong else ""))


def main():
    binary, root = sys.argv[1], sys.argv[2]
    with scratch() as top:
        folder, ran = examplerun(binary, root, top)
        if not ran:
            return finish()
        path = os.path.join(folder, "orbilla.dxf")
        rep = Report(readlines(path.replace(".dxf", ".txt")))
        drawing = readlines(path)
        check(drawing[:4] == ["  0", "SECTION", "  2", "ENTITIES"] and drawing[-4:] == ["  0", "ENDSEC", "  0", "EOF"],
              "the drawing is one ENTITIES section")

        doc = ezdxf.readfile(path)
        auditor = doc.audit()
        check(not auditor.has_errors, f"audit errors: {[str(e) for e in auditor.errors]}")
        entities = list(doc.modelspace())
        kinds = [e.dxftype() for e in entities]
        check(set(kinds) == {"POINT", "LINE"}, f"entity kinds {set(kinds)}")
        npoint = kinds.count("POINT")
        check(kinds == ["POINT"] * npoint + ["LINE"] * (len(kinds) - npoint), "all POINTs come before all LINEs")
        checkpoints(rep, [e for e in entities if e.dxftype() == "POINT"])
        checklines(rep, [e for e in entities if e.dxftype() == "LINE"])
    return finish()


if __name__ == "__main__":
    sys.exit(main())
