"""Drawings written by an independent DXF library are read exactly.

The library writes each drawing here, as a CAD user's file would come:
several POLYLINE curves (a 2D one with bulges, a 3D one, a closed one)
among entities that are not curves to fit (LINE, CIRCLE, POINT, TEXT, an
INSERT of a block whose definition holds a polyline, and in a newer-version
drawing an LWPOLYLINE). The vertices the library reads back from its own
file are the reference: the program's point echo (4 decimals) and residual
listing (6 decimals) must show exactly those, curve by curve.

The drawings are made once for the file and each is run once (cached);
every check is a test of its own."""
import functools
import math
import os
import random

import ezdxf
import pytest

from runs import run
from program_texts import Report, readlines, rounded
from ellipse_model import ellipse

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


# input name, LWPOLYLINEs passed over beside the polylines
READS = [("r12.dxf", 0), ("r12crlf.dxf", 0), ("r2000.dxf", 1)]
NAMES = [name for name, _ in READS]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """The three drawings: R12 as the library saves it, the same with CR LF
    line ends, and R2000 drawn from the same generator state."""
    folder = str(tmp_path_factory.mktemp("disegni"))
    drawing("R12", random.Random(7001)).saveas(os.path.join(folder, "r12.dxf"))
    with open(os.path.join(folder, "r12.dxf"), "rb") as f:
        data = f.read()
    with open(os.path.join(folder, "r12crlf.dxf"), "wb") as f:
        f.write(data.replace(b"\n", b"\r\n"))
    drawing("R2000", random.Random(7001)).saveas(os.path.join(folder, "r2000.dxf"))
    return folder


def filelines(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read().split(b"\n")


def test_the_library_saves_with_lf_line_ends(folder):
    # How the library saves a drawing on this system: LF alone, which the
    # reader must take as a line end like CR LF.
    with open(os.path.join(folder, "r12.dxf"), "rb") as f:
        data = f.read()
    assert b"\n" in data and b"\r" not in data


# The fixture must hold what the reader has to pass over: a polyline in a
# block definition (four POLYLINE lines for three curves), bulges (group 42),
# and an LWPOLYLINE in the newer drawing.
@pytest.mark.parametrize("name, line, count", [("r12.dxf", b"POLYLINE", 4), ("r2000.dxf", b"LWPOLYLINE", 1)])
def test_fixture_holds_what_the_reader_passes_over(folder, name, line, count):
    assert filelines(folder, name).count(line) == count


def test_fixture_holds_bulges(folder):
    assert b" 42" in filelines(folder, "r12.dxf")


def test_fixture_vertex_counts(folder):
    # 40, 30 and 25 vertices, the closed one without a repeated closing
    # vertex and the block's polyline not in model space.
    assert [len(c) for c in libraryvertices(os.path.join(folder, "r12.dxf"))] == [40, 30, 25]


@pytest.mark.parametrize("name", ["r12crlf.dxf", "r2000.dxf"])
def test_fixture_copies_hold_the_same_curves(folder, name):
    assert libraryvertices(os.path.join(folder, name)) == libraryvertices(os.path.join(folder, "r12.dxf"))


@functools.cache
def read(orbilla, folder, name):
    """orbilla's run on drawing `name`: the Run and its report's lines."""
    r = run(orbilla, folder, answers(name))
    return r, readlines(os.path.join(folder, "orbilla.txt")) if r.rc == 0 else None


def report(orbilla, folder, name):
    r, lines = read(orbilla, folder, name)
    assert r.rc == 0, r.errtext
    return Report(lines)


@pytest.mark.parametrize("name", NAMES)
def test_run_ends_normally(orbilla, folder, name):
    r = read(orbilla, folder, name)[0]
    assert r.rc == 0, r.errtext.strip()


@pytest.mark.parametrize("name, lwpolylines", READS)
def test_the_one_warning_is_of_the_lwpolylines_passed_over(orbilla, folder, name, lwpolylines):
    want = (f"Avviso: il file '{name}' contiene anche entita' LWPOLYLINE ({lwpolylines}), che non vengono lette: "
            "sono curve solo le POLYLINE\r\n") if lwpolylines else ""
    assert read(orbilla, folder, name)[0].errtext == want


@pytest.mark.parametrize("name", NAMES)
def test_three_polylines_in_model_space(orbilla, folder, name):
    assert sorted(report(orbilla, folder, name).counts) == [1, 2, 3]


CURVES = [pytest.param(name, k, id=f"{name}-{k}") for name in NAMES for k in (1, 2, 3)]


def written(folder, k):
    return libraryvertices(os.path.join(folder, "r12.dxf"))[k - 1]


@pytest.mark.parametrize("name, k", CURVES)
def test_curve_count(orbilla, folder, name, k):
    assert report(orbilla, folder, name).counts.get(k) == len(written(folder, k))


@pytest.mark.parametrize("name, k", CURVES)
def test_echo_shows_the_vertices_written(orbilla, folder, name, k):
    assert report(orbilla, folder, name).echo.get(k) == [(rounded(x, 4), rounded(y, 4)) for x, y in written(folder, k)]


@pytest.mark.parametrize("name, k", CURVES)
def test_listing_shows_the_vertices_written(orbilla, folder, name, k):
    listed = [(row[0], row[1]) for row in report(orbilla, folder, name).listing.get(k, [])]
    assert listed == [(rounded(x, 6), rounded(y, 6)) for x, y in written(folder, k)]


@pytest.mark.parametrize("name", ["r12crlf.dxf", "r2000.dxf"])
def test_same_points_give_the_same_report(orbilla, folder, name):
    # Same points, same answers: apart from the input name the whole report
    # must be the same, fit included.
    def body(n):
        return [ln for ln in report(orbilla, folder, n).lines if not ln.startswith("File ingresso ")]
    assert body(name) == body("r12.dxf")
