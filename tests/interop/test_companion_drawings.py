"""orbilla-dxf prepara turns drawings as current CAD programs save them
into drawings orbilla reads, and orbilla then recovers the family the
drawing was made from.

ezdxf writes every input here: R2000 and R2018 drawings, ASCII and binary,
and a copy with left-aligned group codes; curves as LWPOLYLINE, 2D and 3D
POLYLINE, SPLINE with fit points and SPLINE with control points only,
an ELLIPSE, curves on several layers beside a frame and a dimension line on
layers of their own, and curves inside a block reference. For each case the
companion's output must hold one classic POLYLINE per curve (CR LF,
right-aligned group codes) with exactly the vertices drawn where the
drawing has vertices, and orbilla's fit must come back to the family within
the noise of the points.

Usage: test_companion_drawings.py ORBILLA REPO_ROOT"""
import math
import os
import random
import sys

import ezdxf
from ezdxf.math import global_bspline_interpolation

from pyharness import (Report, answerfile, check, companion, checkfamily, ellipse, examplefolder, finish, fitfamily,
                       readlines, run, scratch)

FAMILY = (30.0, 120.0, 85.0, 25.0)   # focal distance, centre X, Y, rotation (degrees, clockwise)
NOISE = 0.05
TOL, ROTTOL = 0.1, 0.3               # several times the spread the noise gives


def frame(msp):
    """What a drawing holds besides the curves: a frame, a dimension line
    and a title, each on a layer of its own."""
    msp.add_lwpolyline([(0, 0), (300, 0), (300, 200), (0, 200)], close=True, dxfattribs={"layer": "cornice"})
    msp.add_line((20, 10), (220, 10), dxfattribs={"layer": "quote"})
    msp.add_text("rilievo", dxfattribs={"layer": "cornice", "insert": (10, 190)})


def polylines(version, rng):
    """LWPOLYLINE, 2D POLYLINE, 3D POLYLINE and a SPLINE through fit
    points, on two layers; returns the drawing and the vertices drawn."""
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    frame(msp)
    c1 = ellipse(FAMILY, 45.0, 40, rng, NOISE)
    c2 = ellipse(FAMILY, 60.0, 30, rng, NOISE, start=1.0, span=4.0)
    c3 = ellipse(FAMILY, 75.0, 50, rng, NOISE)
    c4 = ellipse(FAMILY, 90.0, 45, rng, NOISE, start=-2.0, span=5.0)
    msp.add_lwpolyline(c1, close=True, dxfattribs={"layer": "Interna"})
    msp.add_polyline2d(c2, dxfattribs={"layer": "interna"})
    msp.add_polyline3d([(x, y, rng.uniform(-5, 5)) for x, y in c3], dxfattribs={"layer": "esterna"})
    msp.add_spline(fit_points=[(x, y, 0) for x, y in c4], dxfattribs={"layer": "esterna"})
    return doc, [c1, c2, c3, c4]


def smooth(version, rng):
    """A SPLINE with control points only (no fit points), an ELLIPSE and an
    LWPOLYLINE: the first two give points along the curve."""
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    frame(msp)
    through = ellipse(FAMILY, 50.0, 24, rng, 0.0, start=0.2, span=4.5)
    spline = global_bspline_interpolation([(x, y, 0) for x, y in through], degree=3)
    msp.add_open_spline(spline.control_points, degree=3, knots=spline.knots(), dxfattribs={"layer": "curve"})
    c, cx, cy, rot = FAMILY
    a = 80.0
    th = math.radians(rot)
    msp.add_ellipse((cx, cy), major_axis=(a * math.cos(th), -a * math.sin(th), 0),
                    ratio=math.sqrt(a * a - c * c) / a, dxfattribs={"layer": "curve"})
    outer = ellipse(FAMILY, 65.0, 55, rng, NOISE)
    msp.add_lwpolyline(outer, dxfattribs={"layer": "curve"})
    return doc, [None, None, outer]


def block(version, rng):
    """Two curves in a block on layer 0, referenced on layer 'curve' at an
    offset, and one curve in model space."""
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    frame(msp)
    dx, dy = 100.0, 50.0
    inner = ellipse(FAMILY, 45.0, 35, rng, NOISE)
    middle = ellipse(FAMILY, 60.0, 35, rng, NOISE)
    part = doc.blocks.new("RILIEVO")
    part.add_lwpolyline([(x - dx, y - dy) for x, y in inner])
    part.add_polyline2d([(x - dx, y - dy) for x, y in middle])
    msp.add_blockref("RILIEVO", (dx, dy), dxfattribs={"layer": "curve"})
    outer = ellipse(FAMILY, 75.0, 40, rng, NOISE)
    msp.add_lwpolyline(outer, dxfattribs={"layer": "curve"})
    return doc, [inner, middle, outer]


def leftaligned(path, target):
    """The same drawing with every group code left-aligned, as some
    programs write it."""
    with open(path) as f:
        lines = f.read().split("\n")
    with open(target, "w") as f:
        f.write("\n".join(ln.strip() if i % 2 == 0 else ln for i, ln in enumerate(lines)))


# name, builder, version, how it is saved, options, semi-major axes of the
# curves taken, point counts, text the summary must hold
CASES = [
    ("r2000", polylines, "R2000", "ascii", ["--layer", "interna", "--layer", "ESTERNA"],
     [45.0, 60.0, 75.0, 90.0], [40, 30, 50, 45], ["1 LINE su altri layer", "1 LWPOLYLINE su altri layer"]),
    ("r2018", polylines, "R2018", "ascii", ["--layer", "interna", "--layer", "esterna"],
     [45.0, 60.0, 75.0, 90.0], [40, 30, 50, 45], ["1 TEXT su altri layer"]),
    ("r2018bin", polylines, "R2018", "binary", ["--layer", "interna", "--layer", "esterna"],
     [45.0, 60.0, 75.0, 90.0], [40, 30, 50, 45], []),
    ("r2000left", polylines, "R2000", "left", ["--layer", "interna", "--layer", "esterna"],
     [45.0, 60.0, 75.0, 90.0], [40, 30, 50, 45], []),
    ("smooth", smooth, "R2018", "ascii", ["--layer", "curve", "--archi", "--punti", "60"],
     [50.0, 80.0, 65.0], [60, 60, 55], []),
    ("smooth2000", smooth, "R2000", "binary", ["--layer", "curve", "--archi", "--punti", "60"],
     [50.0, 80.0, 65.0], [60, 60, 55], []),
    ("smoothstep", smooth, "R2018", "ascii", ["--layer", "curve", "--archi", "--passo", "4"],
     [50.0, 80.0, 65.0], [None, None, 55], []),
    ("block", block, "R2000", "ascii", ["--blocchi", "--layer", "curve"],
     [45.0, 60.0, 75.0], [35, 35, 40], ["1 LWPOLYLINE su altri layer"]),
]


def mirrored(msp):
    """Entities drawn in a plane seen from below (extrusion 0, 0, -1), as
    mirrored geometry is saved: world X is minus the entity's own X."""
    down = {"extrusion": (0, 0, -1)}
    msp.add_lwpolyline([(1, 2), (3, 4)], dxfattribs=down)
    msp.add_polyline2d([(5, 6), (7, 8)], dxfattribs=down)
    msp.add_arc((10, 0), 2, 0, 90, dxfattribs=down)


def polar(cx, cy, r, degrees):
    return [(cx + r * math.cos(math.radians(d)), cy + r * math.sin(math.radians(d))) for d in degrees]


# name, entities, options, the curves expected (within 1e-5, a millionth of
# their size, in order)
SHAPES = [
    ("circle", lambda m: m.add_circle((10, 20), 5), ["--archi", "--punti", "12"],
     [polar(10, 20, 5, range(0, 360, 30))]),
    ("arc", lambda m: m.add_arc((0, 0), 10, 0, 90), ["--archi", "--punti", "5"],
     [polar(0, 0, 10, [0, 22.5, 45, 67.5, 90])]),
    ("half ellipse", lambda m: m.add_ellipse((1, 1), (4, 0, 0), 0.5, 0, math.pi), ["--archi", "--punti", "3"],
     [[(5, 1), (1, 3), (-3, 1)]]),
    ("mirrored", mirrored, ["--archi", "--punti", "3"],
     [[(-1, 2), (-3, 4)], [(-5, 6), (-7, 8)], polar(-10, 0, 2, [180, 135, 90])]),
]


def close(got, want):
    return len(got) == len(want) and all(len(g) == len(w) and all(math.dist(p, q) < 1e-5 for p, q in zip(g, w))
                                          for g, w in zip(got, want))


def codelines(path):
    """The group-code lines of a file orbilla reads (every line CR LF)."""
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\r\n")
    return data, lines[:-1:2]


def spacing(pts):
    d = [math.dist(a, b) for a, b in zip(pts, pts[1:])]
    return min(d), max(d)


def main():
    binary, root = sys.argv[1], sys.argv[2]
    outputs = {}
    with scratch() as folder:
        for name, build, version, form, options, axes, counts, summary in CASES:
            # One seed per builder: the cases of one builder draw the same points.
            doc, drawn = build(version, random.Random(build.__name__))
            source = os.path.join(folder, name + ".dxf")
            if form == "binary":
                doc.saveas(source, fmt="bin")
            elif form == "left":
                doc.saveas(source + ".orig")
                leftaligned(source + ".orig", source)
            else:
                doc.saveas(source)
            target = name + "_orbilla.dxf"
            p = companion(root, ["prepara", name + ".dxf", target] + options, folder)
            if not check(p.returncode == 0, f"{name}: companion status {p.returncode}: {p.stderr}"):
                continue
            check(f"Curve prese: {len(axes)}" in p.stdout, f"{name}: summary {p.stdout}")
            for text in summary:
                check(text in p.stdout, f"{name}: summary lacks {text!r}: {p.stdout}")

            data, codes = codelines(os.path.join(folder, target))
            outputs[name] = data
            check(b"\n" not in data.replace(b"\r\n", b""), f"{name}: a line end other than CR LF")
            check(all(len(c) == 3 and c.lstrip().isdigit() and not c.endswith(b" ") for c in codes),
                  f"{name}: group codes not right-aligned in three characters")
            back = ezdxf.readfile(os.path.join(folder, target)).modelspace()
            check(all(e.dxftype() == "POLYLINE" for e in back), f"{name}: entities other than POLYLINE")
            curves = [[(v.dxf.location.x, v.dxf.location.y) for v in pl.vertices] for pl in back]
            got = [len(c) for c in curves]
            check(len(got) == len(counts) and all(n is None or n == g for n, g in zip(counts, got)),
                  f"{name}: point counts {got}, expected {counts}")
            for k, (pts, want) in enumerate(zip(curves, drawn), start=1):
                if want is not None:
                    check(pts == [tuple(map(float, w)) for w in want], f"{name}: curve {k} vertices differ")
                else:
                    # Points along a curve: equal steps of arc length.
                    low, high = spacing(pts)
                    check(high - low < 0.01 * high, f"{name}: curve {k} spacing {low} to {high}")
            if name == "smoothstep":
                low, high = spacing(curves[1])
                check(abs((low + high) / 2 - 4) < 0.1, f"{name}: ellipse point spacing {low} to {high}, asked 4")

            rc, err, rep = fitfamily(binary, folder, target, FAMILY, axes)
            if check(rc == 0, f"{name}: orbilla status {rc}: {err}"):
                checkfamily(name, rep, FAMILY, axes, TOL, ROTTOL)
                check(rep.sqm < 3 * NOISE, f"{name}: RMS {rep.sqm}")

        # The same drawing in two versions, saved three ways, gives the same file.
        for other, same in (("r2018", "r2000"), ("r2018bin", "r2000"), ("r2000left", "r2000"),
                            ("smooth2000", "smooth")):
            check(outputs.get(other) is not None and outputs.get(other) == outputs.get(same),
                  f"{other}: output differs from {same}'s")

        # Without --blocchi the reference is skipped, and said so.
        p = companion(root, ["prepara", "block.dxf", "noblock.dxf", "--layer", "curve"], folder)
        check(p.returncode == 0 and "Curve prese: 1" in p.stdout and "1 INSERT" in p.stdout,
              f"block without --blocchi: {p.stdout}{p.stderr}")

    # Layers named like the entities orbilla's reader looks for: the curves
    # go to a layer of another name, and orbilla reads them without a word.
    with scratch() as folder:
        doc = ezdxf.new("R2000")
        axes = [45.0, 60.0, 75.0]
        rng = random.Random(1)
        for a, layer in zip(axes, ("LWPOLYLINE", "VERTEX", "SEQEND")):
            doc.modelspace().add_lwpolyline(ellipse(FAMILY, a, 30, rng, NOISE), dxfattribs={"layer": layer})
        doc.saveas(os.path.join(folder, "parole.dxf"))
        p = companion(root, ["prepara", "parole.dxf", "parole_orbilla.dxf"], folder)
        if check(p.returncode == 0, f"keyword layers: companion status {p.returncode}: {p.stderr}"):
            layers = {e.dxf.layer for e in ezdxf.readfile(os.path.join(folder, "parole_orbilla.dxf")).modelspace()}
            check(layers == {"curva"}, f"keyword layers: written on layers {layers}")
            rc, err, rep = fitfamily(binary, folder, "parole_orbilla.dxf", FAMILY, axes)
            if check(rc == 0 and err == "", f"keyword layers: orbilla status {rc}: {err}"):
                checkfamily("keyword layers", rep, FAMILY, axes, TOL, ROTTOL)

    # Curves without vertices of their own, and planes seen from below:
    # the points must be the geometry's, in world coordinates.
    with scratch() as folder:
        for name, build, options, want in SHAPES:
            doc = ezdxf.new("R2000")
            build(doc.modelspace())
            doc.saveas(os.path.join(folder, "forma.dxf"))
            p = companion(root, ["prepara", "forma.dxf", "forma_orbilla.dxf"] + options, folder)
            if check(p.returncode == 0, f"{name}: companion status {p.returncode}: {p.stderr}"):
                back = ezdxf.readfile(os.path.join(folder, "forma_orbilla.dxf")).modelspace()
                got = [[(v.dxf.location.x, v.dxf.location.y) for v in pl.vertices] for pl in back]
                check(close(got, want), f"{name}: curves {got}, expected {want}")

    # The shipped drawing of a current CAD program, with the README's commands.
    with scratch() as top:
        folder = examplefolder(root, top)
        p = companion(root, ["prepara", "../examples/rilievo.dxf", "--layer", "curve", "curve.dxf"], folder)
        check(p.returncode == 0 and "Curve prese: 2" in p.stdout and "1 LWPOLYLINE su altri layer" in p.stdout,
              f"rilievo.dxf: {p.stdout}{p.stderr}")
        r = run(binary, folder, answerfile(root, "rilievo.risposte"))
        if check(r.rc == 0, f"rilievo.risposte: orbilla status {r.rc}: {r.errtext}"):
            rep = Report(readlines(os.path.join(folder, "orbilla.txt")))
            checkfamily("rilievo.dxf", rep, FAMILY, [50.0, 70.0], TOL, ROTTOL)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
