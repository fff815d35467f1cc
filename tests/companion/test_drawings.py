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

Each drawing is prepared and fitted once (cached); every check is a test of
its own."""
import functools
import math
import os
import random

import ezdxf
import pytest
from ezdxf.math import global_bspline_interpolation

from runs import answerfile, companion, examplefolder, run
from program_texts import Report, readlines
from ellipse_model import ellipse
from known_family import familyfaults, fitfamily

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


BYNAME = {case[0]: case for case in CASES}
SUMMARIES = [pytest.param(name, text, id=f"{name}-{text}") for name, *_, summary in CASES for text in summary]
CURVES = [pytest.param(name, k, id=f"{name}-{k}") for name, *_, axes, _, _ in CASES for k in range(1, len(axes) + 1)]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return str(tmp_path_factory.mktemp("disegni"))


@functools.cache
def prepared(root, folder, name):
    """The case's drawing saved as it says and prepared: the vertices drawn
    and the companion's process."""
    _, build, version, form, options, _, _, _ = BYNAME[name]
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
    return drawn, companion(root, ["prepara", name + ".dxf", name + "_orbilla.dxf"] + options, folder)


def output(root, folder, name):
    """The companion's output for a case: its bytes, its group-code lines
    and its curves as ezdxf reads them back."""
    p = prepared(root, folder, name)[1]
    assert p.returncode == 0, f"companion status {p.returncode}: {p.stderr}"
    path = os.path.join(folder, name + "_orbilla.dxf")
    data, codes = codelines(path)
    back = ezdxf.readfile(path).modelspace()
    return data, codes, back, [[(v.dxf.location.x, v.dxf.location.y) for v in pl.vertices] for pl in back]


@functools.cache
def fitted(orbilla, root, folder, name):
    """orbilla's fit of the prepared drawing: (exit status, standard error,
    Report or None)."""
    output(root, folder, name)
    return fitfamily(orbilla, folder, name + "_orbilla.dxf", FAMILY, BYNAME[name][5])


@pytest.mark.parametrize("name", BYNAME)
def test_prepara_takes_the_drawing(root, folder, name):
    p = prepared(root, folder, name)[1]
    assert p.returncode == 0, p.stderr


@pytest.mark.parametrize("name", BYNAME)
def test_summary_counts_the_curves_taken(root, folder, name):
    p = prepared(root, folder, name)[1]
    assert f"Curve prese: {len(BYNAME[name][5])}" in p.stdout, p.stdout


@pytest.mark.parametrize("name, text", SUMMARIES)
def test_summary_names_what_was_skipped(root, folder, name, text):
    p = prepared(root, folder, name)[1]
    assert text in p.stdout, p.stdout


@pytest.mark.parametrize("name", BYNAME)
def test_output_lines_end_in_crlf(root, folder, name):
    assert b"\n" not in output(root, folder, name)[0].replace(b"\r\n", b"")


@pytest.mark.parametrize("name", BYNAME)
def test_output_group_codes_right_aligned_in_three_characters(root, folder, name):
    codes = output(root, folder, name)[1]
    assert all(len(c) == 3 and c.lstrip().isdigit() and not c.endswith(b" ") for c in codes)


@pytest.mark.parametrize("name", BYNAME)
def test_output_holds_only_polylines(root, folder, name):
    assert all(e.dxftype() == "POLYLINE" for e in output(root, folder, name)[2])


@pytest.mark.parametrize("name", BYNAME)
def test_output_point_counts(root, folder, name):
    counts = BYNAME[name][6]
    got = [len(c) for c in output(root, folder, name)[3]]
    assert len(got) == len(counts) and all(n is None or n == g for n, g in zip(counts, got)), \
        f"point counts {got}, expected {counts}"


@pytest.mark.parametrize("name, k", CURVES)
def test_output_curve_holds_the_vertices_drawn_or_equal_steps_along_the_curve(root, folder, name, k):
    drawn = prepared(root, folder, name)[0]
    curves = output(root, folder, name)[3]
    assert len(curves) >= k, f"{len(curves)} curves"
    pts, want = curves[k - 1], drawn[k - 1]
    if want is not None:
        assert pts == [tuple(map(float, w)) for w in want]
    else:
        # Points along a curve: equal steps of arc length.
        low, high = spacing(pts)
        assert high - low < 0.01 * high, f"spacing {low} to {high}"


def test_step_gives_the_ellipse_points_the_step_asked(root, folder):
    low, high = spacing(output(root, folder, "smoothstep")[3][1])
    assert abs((low + high) / 2 - 4) < 0.1, f"ellipse point spacing {low} to {high}, asked 4"


@pytest.mark.parametrize("name", BYNAME)
def test_orbilla_runs_on_the_output(orbilla, root, folder, name):
    rc, err, _ = fitted(orbilla, root, folder, name)
    assert rc == 0, err


@pytest.mark.parametrize("name", BYNAME)
def test_orbilla_recovers_the_family(orbilla, root, folder, name):
    rc, err, rep = fitted(orbilla, root, folder, name)
    assert rc == 0, err
    assert familyfaults(rep, FAMILY, BYNAME[name][5], TOL, ROTTOL) == []


@pytest.mark.parametrize("name", BYNAME)
def test_orbilla_rms_of_the_size_of_the_noise(orbilla, root, folder, name):
    rc, err, rep = fitted(orbilla, root, folder, name)
    assert rc == 0, err
    assert rep.sqm < 3 * NOISE, rep.sqm


# The same drawing in two versions, saved three ways, gives the same file.
@pytest.mark.parametrize("other, same", [("r2018", "r2000"), ("r2018bin", "r2000"), ("r2000left", "r2000"),
                                         ("smooth2000", "smooth")])
def test_the_same_drawing_saved_another_way_gives_the_same_file(root, folder, other, same):
    assert output(root, folder, other)[0] == output(root, folder, same)[0]


def test_without_blocchi_the_reference_is_skipped_and_said_so(root, folder):
    prepared(root, folder, "block")
    p = companion(root, ["prepara", "block.dxf", "noblock.dxf", "--layer", "curve"], folder)
    assert p.returncode == 0 and "Curve prese: 1" in p.stdout and "1 INSERT" in p.stdout, p.stdout + p.stderr


# ---- layers named like the entities orbilla's reader looks for --------------
#
# The curves go to a layer of another name, and orbilla reads them without a
# word.
KEYWORD_AXES = [45.0, 60.0, 75.0]


@pytest.fixture(scope="module")
def keywords(orbilla, root, tmp_path_factory):
    """The keyword-layer drawing prepared: the folder, the companion's
    process and orbilla's fit (None when prepara failed)."""
    folder = str(tmp_path_factory.mktemp("parole"))
    doc = ezdxf.new("R2000")
    rng = random.Random(1)
    for a, layer in zip(KEYWORD_AXES, ("LWPOLYLINE", "VERTEX", "SEQEND")):
        doc.modelspace().add_lwpolyline(ellipse(FAMILY, a, 30, rng, NOISE), dxfattribs={"layer": layer})
    doc.saveas(os.path.join(folder, "parole.dxf"))
    p = companion(root, ["prepara", "parole.dxf", "parole_orbilla.dxf"], folder)
    fit = fitfamily(orbilla, folder, "parole_orbilla.dxf", FAMILY, KEYWORD_AXES) if p.returncode == 0 else None
    return folder, p, fit


def test_keyword_layers_prepared(keywords):
    assert keywords[1].returncode == 0, keywords[1].stderr


def test_keyword_layers_written_on_another_layer(keywords):
    folder, p, _ = keywords
    assert p.returncode == 0, p.stderr
    assert {e.dxf.layer for e in ezdxf.readfile(os.path.join(folder, "parole_orbilla.dxf")).modelspace()} == {"curva"}


def test_keyword_layers_read_by_orbilla_without_a_word(keywords):
    assert keywords[2] is not None, keywords[1].stderr
    rc, err, _ = keywords[2]
    assert rc == 0 and err == "", err


def test_keyword_layers_fit_recovers_the_family(keywords):
    assert keywords[2] is not None, keywords[1].stderr
    rc, err, rep = keywords[2]
    assert rc == 0, err
    assert familyfaults(rep, FAMILY, KEYWORD_AXES, TOL, ROTTOL) == []


# ---- curves without vertices of their own, and planes seen from below ------
#
# The points must be the geometry's, in world coordinates.

@pytest.mark.parametrize("name, build, options, want", SHAPES, ids=[s[0] for s in SHAPES])
def test_shape_points_are_the_geometrys(root, tmp_path, name, build, options, want):
    folder = str(tmp_path)
    doc = ezdxf.new("R2000")
    build(doc.modelspace())
    doc.saveas(os.path.join(folder, "forma.dxf"))
    p = companion(root, ["prepara", "forma.dxf", "forma_orbilla.dxf"] + options, folder)
    assert p.returncode == 0, p.stderr
    back = ezdxf.readfile(os.path.join(folder, "forma_orbilla.dxf")).modelspace()
    got = [[(v.dxf.location.x, v.dxf.location.y) for v in pl.vertices] for pl in back]
    assert close(got, want), f"curves {got}, expected {want}"


# ---- the shipped drawing of a current CAD program, with the README's commands

@pytest.fixture(scope="module")
def rilievo(orbilla, root, tmp_path_factory):
    folder = examplefolder(root, str(tmp_path_factory.mktemp("rilievo")))
    p = companion(root, ["prepara", "../examples/rilievo.dxf", "--layer", "curve", "curve.dxf"], folder)
    return folder, p, run(orbilla, folder, answerfile(root, "rilievo.risposte"))


def test_rilievo_prepared_as_the_readme_shows(rilievo):
    p = rilievo[1]
    assert p.returncode == 0 and "Curve prese: 2" in p.stdout and "1 LWPOLYLINE su altri layer" in p.stdout, \
        p.stdout + p.stderr


def test_rilievo_runs(rilievo):
    r = rilievo[2]
    assert r.rc == 0, r.errtext


def test_rilievo_fit_recovers_the_family(rilievo):
    folder, _, r = rilievo
    assert r.rc == 0, r.errtext
    rep = Report(readlines(os.path.join(folder, "orbilla.txt")))
    assert familyfaults(rep, FAMILY, [50.0, 70.0], TOL, ROTTOL) == []
