"""Drawings written by an independent DXF library are read exactly.

The library writes each drawing here, as a CAD user's file would come:
several POLYLINE curves (a 2D one with bulges, a 3D one, a closed one)
among entities that are not curves to fit (LINE, CIRCLE, POINT, TEXT, an
INSERT of a block whose definition holds a polyline, and in a newer-version
drawing an LWPOLYLINE). The vertices the library reads back from its own
file are the reference: the program's point echo (4 decimals) and residual
listing (6 decimals) must show exactly those, curve by curve.

Usage: test_dxf_input.py ORBILLA REPO_ROOT"""
import math
import os
import random
import sys

import ezdxf

from pyharness import Report, check, ellipse, finish, readlines, rounded, run, scratch

# The family the curves are sampled from; nothing here depends on the
# program's fit, only on the run completing.
CX, CY, ROT, FOCUS = -42.5, 317.25, -15.0, 18.0
AXES = (35.0, 52.0, 80.0)


def ellipsepoints(a, n, rng, span=2 * math.pi):
    return ellipse((FOCUS, CX, CY, ROT), a, n, rng, 0.03, start=0.3, span=span)


def drawing(version, rng):
    """A drawing with three curves to read and a handful of entities that
    are not curves; returns the document (not yet saved)."""
    doc = ezdxf.new(version)
    for name in ("interna", "media", "esterna", "altro"):
        doc.layers.add(name)
    msp = doc.modelspace()
    part = doc.blocks.new("PEZZO")
    part.add_polyline2d([(1000.0, 1000.0), (1001.0, 1002.0), (1003.0, 999.0)])
    msp.add_line((-10.0, 5.0), (250.0, 400.0), dxfattribs={"layer": "altro"})

    inner = ellipsepoints(AXES[0], 40, rng)
    bulges = [0.0 if i % 3 else 0.25 for i in range(len(inner))]
    msp.add_polyline2d([(x, y, bulge) for (x, y), bulge in zip(inner, bulges)], format="xyb",
                       dxfattribs={"layer": "interna"})
    msp.add_circle((CX, CY), 5.0, dxfattribs={"layer": "altro"})
    msp.add_blockref("PEZZO", (3.0, 4.0))

    middle = ellipsepoints(AXES[1], 30, rng, span=4.5)
    msp.add_polyline3d([(x, y, rng.uniform(-20.0, 20.0)) for x, y in middle], dxfattribs={"layer": "media"})
    msp.add_point((CX, CY), dxfattribs={"layer": "altro"})
    if version != "R12":
        msp.add_lwpolyline([(0.0, 0.0), (10.0, 10.0), (20.0, 0.0)], dxfattribs={"layer": "altro"})

    outer = ellipsepoints(AXES[2], 25, rng)
    msp.add_polyline2d(outer, close=True, dxfattribs={"layer": "esterna"})
    msp.add_text("centro", dxfattribs={"layer": "altro", "insert": (CX, CY)})
    return doc


def libraryvertices(path):
    """The curves as the library reads its own file back: the model space
    POLYLINE entities in file order, X and Y of each vertex."""
    doc = ezdxf.readfile(path)
    return [[(v.dxf.location.x, v.dxf.location.y) for v in pl.vertices] for pl in doc.modelspace().query("POLYLINE")]


def answers(name):
    return [name, str(CX + 0.4), str(CY - 0.3), str(ROT + 1.0), str(FOCUS + 1.0)] + [str(a + 0.5) for a in AXES]


def checkread(folder, name, curves, lwpolylines):
    r = run(sys.argv[1], folder, answers(name))
    rc, err = r.rc, r.errtext
    if not check(rc == 0, f"{name}: exit status {rc}, {err.strip()}"):
        return None
    # The LWPOLYLINE passed over beside the polylines is the one warning.
    want = (f"Avviso: il file '{name}' contiene anche entita' LWPOLYLINE ({lwpolylines}), che non vengono lette: "
            "sono curve solo le POLYLINE\r\n") if lwpolylines else ""
    check(err == want, f"{name}: standard error {err!r}, expected {want!r}")
    lines = readlines(os.path.join(folder, "orbilla.txt"))
    rep = Report(lines)
    check(sorted(rep.counts) == [1, 2, 3], f"{name}: curves {sorted(rep.counts)}, three polylines in model space")
    for k, pts in enumerate(curves, start=1):
        check(rep.counts.get(k) == len(pts), f"{name}: curve {k} count {rep.counts.get(k)} != {len(pts)}")
        echo = [(rounded(x, 4), rounded(y, 4)) for x, y in pts]
        check(rep.echo.get(k) == echo, f"{name}: echo of curve {k} differs from the vertices written")
        listed = [(row[0], row[1]) for row in rep.listing.get(k, [])]
        check(listed == [(rounded(x, 6), rounded(y, 6)) for x, y in pts],
              f"{name}: listing of curve {k} differs from the vertices written")
    return lines


def main():
    rng = random.Random(7001)
    with scratch() as folder:
        r12 = drawing("R12", rng)
        r12.saveas(os.path.join(folder, "r12.dxf"))
        with open(os.path.join(folder, "r12.dxf"), "rb") as f:
            data = f.read()
        # How the library saves a drawing on this system: LF alone, which the
        # reader must take as a line end like CR LF.
        check(b"\n" in data and b"\r" not in data, "the library saved r12.dxf with LF line ends")
        with open(os.path.join(folder, "r12crlf.dxf"), "wb") as f:
            f.write(data.replace(b"\n", b"\r\n"))

        rng2000 = random.Random(7001)
        drawing("R2000", rng2000).saveas(os.path.join(folder, "r2000.dxf"))
        with open(os.path.join(folder, "r2000.dxf"), "rb") as f:
            lines2000 = f.read().split(b"\n")
        lines12 = data.split(b"\n")
        # The fixture must hold what the reader has to pass over: a polyline
        # in a block definition (four POLYLINE lines for three curves),
        # bulges (group 42), and an LWPOLYLINE in the newer drawing.
        check(lines12.count(b"POLYLINE") == 4, "r12.dxf holds a fourth polyline, inside the block")
        check(b" 42" in lines12, "r12.dxf holds bulges")
        check(lines2000.count(b"LWPOLYLINE") == 1, "r2000.dxf holds an LWPOLYLINE")

        curves = libraryvertices(os.path.join(folder, "r12.dxf"))
        # The fixture itself: 40, 30 and 25 vertices, the closed one without
        # a repeated closing vertex and the block's polyline not in model space.
        check([len(c) for c in curves] == [40, 30, 25], f"fixture vertex counts {[len(c) for c in curves]}")
        check(libraryvertices(os.path.join(folder, "r12crlf.dxf")) == curves, "CR LF copy reads back the same")
        check(libraryvertices(os.path.join(folder, "r2000.dxf")) == curves, "R2000 drawing holds the same curves")

        reports = {}
        for name, lwpolylines in (("r12.dxf", 0), ("r12crlf.dxf", 0), ("r2000.dxf", 1)):
            lines = checkread(folder, name, curves, lwpolylines)
            if lines is not None:
                # Same points, same answers: apart from the input name the
                # whole report must be the same, fit included.
                reports[name] = [ln for ln in lines if not ln.startswith("File ingresso ")]
        if len(reports) == 3:
            check(reports["r12.dxf"] == reports["r12crlf.dxf"], "LF and CR LF drawings give the same report")
            check(reports["r12.dxf"] == reports["r2000.dxf"], "R12 and R2000 drawings give the same report")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
