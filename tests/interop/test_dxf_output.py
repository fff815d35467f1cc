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

The example runs once for the file (a fixture of conftest); each check is a
test of its own."""
import collections
import functools
import math
import os

import ezdxf
import pytest

from program_texts import Report, readlines
from ellipse_model import near, outline, signeddistance, toframe, toworld

TOL = 1e-8

POINT_LAYERS = {"**": ("Maggiore_scarto_doppio", 1), "*": ("Scarto", 2), "": ("Minore_scarto", 7)}
LINE_COLOURS = {"assi": 2, "cateti": 3, "elisse": 7}
# The two-curve example.
CURVES = [1, 2]

# The ways a POINT can differ from its listing row or from the residual
# recomputed here.
POINT_FAULTS = ["layer or colour differs from the listing's mark", "coordinates differ from the listing's row",
                "listed residual differs from the recomputed distance", "class differs from the recomputed residual"]


@functools.cache
def outputs(folder):
    """The report read back, the drawing's lines and its document."""
    path = os.path.join(folder, "orbilla.dxf")
    return Report(readlines(os.path.join(folder, "orbilla.txt"))), readlines(path), ezdxf.readfile(path)


@pytest.fixture(scope="module")
def rep(example_run):
    return outputs(example_run)[0]


@pytest.fixture(scope="module")
def doc(example_run):
    return outputs(example_run)[2]


@pytest.fixture(scope="module")
def points(doc):
    return [e for e in doc.modelspace() if e.dxftype() == "POINT"]


@pytest.fixture(scope="module")
def lines(doc):
    return [e for e in doc.modelspace() if e.dxftype() == "LINE"]


def rows(rep):
    return [(k, row) for k in sorted(rep.listing) for row in rep.listing[k]]


def test_the_drawing_is_one_entities_section(example_run):
    drawing = outputs(example_run)[1]
    assert drawing[:4] == ["  0", "SECTION", "  2", "ENTITIES"] and drawing[-4:] == ["  0", "ENDSEC", "  0", "EOF"]


def test_audit_finds_no_error(doc):
    auditor = doc.audit()
    assert not auditor.has_errors, [str(e) for e in auditor.errors]


def test_only_points_and_lines(doc):
    assert {e.dxftype() for e in doc.modelspace()} == {"POINT", "LINE"}


def test_all_points_come_before_all_lines(doc):
    kinds = [e.dxftype() for e in doc.modelspace()]
    npoint = kinds.count("POINT")
    assert kinds == ["POINT"] * npoint + ["LINE"] * (len(kinds) - npoint)


def test_one_point_per_listing_row_and_point_read(rep, points):
    assert len(points) == len(rows(rep)) == sum(rep.counts.values())


def test_points_per_layer_are_the_listing_classes(rep, points):
    bylayer = collections.Counter(p.dxf.layer for p in points)
    bymark = collections.Counter(POINT_LAYERS[row[3]][0] for _, row in rows(rep))
    assert bylayer == bymark


def test_the_example_exercises_more_than_one_point_class(rep):
    assert len({row[3] for _, row in rows(rep)}) >= 2


@functools.cache
def pointfaults(folder):
    """How many POINTs differ from their row in each of POINT_FAULTS."""
    rep, _, doc = outputs(folder)
    points = [e for e in doc.modelspace() if e.dxftype() == "POINT"]
    c, cx, cy, theta, axes = rep.family()
    sqm = rep.sqm
    bad = collections.Counter()
    for p, (k, (x, y, r, mark)) in zip(points, rows(rep)):
        layer, colour = POINT_LAYERS[mark]
        loc = p.dxf.location
        if p.dxf.layer != layer or p.dxf.color != colour:
            bad[POINT_FAULTS[0]] += 1
        if abs(loc.x - float(x)) > 5e-7 or abs(loc.y - float(y)) > 5e-7 or loc.z != 0:
            bad[POINT_FAULTS[1]] += 1
        a = axes[k]
        b = math.sqrt(abs(a * a - c * c))
        rr = signeddistance(a, b, *toframe(cx, cy, theta, loc.x, loc.y))
        if abs(rr - float(r)) > TOL:
            bad[POINT_FAULTS[2]] += 1
        # The class follows from the recomputed residual too, except within
        # the tolerance of a threshold.
        if abs(abs(rr) - sqm) > TOL and abs(abs(rr) - 2 * sqm) > TOL:
            want = "**" if abs(rr) > 2 * sqm else "*" if abs(rr) > sqm else ""
            if want != mark:
                bad[POINT_FAULTS[3]] += 1
    return bad


@pytest.mark.parametrize("fault", POINT_FAULTS)
def test_every_point_matches_its_row_and_the_recomputed_residual(example_run, fault):
    assert pointfaults(example_run)[fault] == 0, f"{pointfaults(example_run)[fault]} points: {fault}"


def test_line_count(rep, lines):
    assert len(lines) == 2 + 501 * len(rep.family()[4])


def test_each_line_flat_and_coloured_by_its_layer(lines):
    bad = [f"LINE on layer {ln.dxf.layer} colour {ln.dxf.color} z {ln.dxf.start.z}, {ln.dxf.end.z}" for ln in lines
           if ln.dxf.color != LINE_COLOURS.get(ln.dxf.layer) or ln.dxf.start.z != 0 or ln.dxf.end.z != 0]
    assert not bad, bad[:3]


def test_the_example_has_two_curves(rep):
    assert sorted(rep.family()[4]) == CURVES


@pytest.mark.parametrize("k", CURVES)
def test_reports_semi_minor_axis_follows_from_the_semi_major_one(rep, k):
    c, _, _, _, axes = rep.family()
    assert abs(math.sqrt(axes[k] ** 2 - c * c) - rep.final[("minore", k)]) <= 1e-8


def expectedlines(rep):
    """Per curve, its lines computed here from the final values: the axes
    (first curve only), the two construction lines, the outline."""
    c, cx, cy, theta, axes = rep.family()

    def world(p, q):
        return toworld(cx, cy, theta, p, q)

    out = {}
    for k in sorted(axes):
        a = axes[k]
        b = math.sqrt(a * a - c * c)
        expect = []
        if k == 1:
            expect += [("assi", world(a, 0), world(-a, 0)), ("assi", world(0, b), world(0, -b))]
        expect += [("cateti", world(c, 0), world(0, b)), ("cateti", world(-c, 0), world(0, b))]
        ring = outline(cx, cy, theta, a, b)
        expect += [("elisse", ring[i], ring[i - 1]) for i in range(1, len(ring))]
        out[k] = expect
    return out


@pytest.mark.parametrize("k", CURVES)
def test_curves_lines_are_the_recomputed_ellipse(rep, lines, k):
    expected = expectedlines(rep)
    pos = sum(len(expected[j]) for j in expected if j < k)
    expect = expected[k]
    got = lines[pos:pos + len(expect)]
    wrong = [i for i, (ln, (layer, s, e)) in enumerate(zip(got, expect))
             if ln.dxf.layer != layer or not near(ln.dxf.start, s, TOL) or not near(ln.dxf.end, e, TOL)]
    assert len(got) == len(expect) and not wrong, (
        f"{len(wrong)} of {len(expect)} lines differ from the recomputed ellipse"
        + (f", first at {wrong[0]}: {got[wrong[0]].dxf.layer} {got[wrong[0]].dxf.start} "
           f"{got[wrong[0]].dxf.end} expected {expect[wrong[0]]}" if wrong else ""))
