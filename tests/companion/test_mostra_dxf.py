"""orbilla-dxf mostra, for a .dxf, makes orbilla.dxf a complete drawing for
CAD programs: a HEADER with the extents and a visible point display mode, a
LAYER table with each layer's colour, a page that frames the extents, and
the entities unchanged but for each curve's chain of 499 ellipse segments,
which becomes one ELLIPSE of the report's values in its place. A drawing
of another name (lontano.dxf) has no report of its own: its chains stay,
and the summary says why.

The reference is orbilla.dxf itself, read here as plain groups of lines
(not through ezdxf): its entities in order with layer, colour and
coordinates, their extents and each layer's colour; and the report, read
by the harness's own reader. The complete drawing is read with ezdxf, which
must also find nothing to mend in it.

Each complete drawing is made once (cached); every check is a test of its
own."""
import functools
import math
import os

import ezdxf
import pytest

from program_texts import Report, readlines
from runs import companion

COORDS = ("10", "20", "11", "21")


def entities(path):
    """(type, layer, colour, coordinates by group code) for every entity of
    a drawing that holds only an ENTITIES section."""
    with open(path) as f:
        lines = f.read().splitlines()
    pairs = [(lines[i].strip(), lines[i + 1]) for i in range(0, len(lines) - 1, 2)]
    out = []
    for code, value in pairs:
        if code == "0" and value in ("POINT", "LINE"):
            out.append([value, None, None, {}])
        elif out and code == "8":
            out[-1][1] = value
        elif out and code == "62":
            out[-1][2] = int(value)
        elif out and code in COORDS:
            out[-1][3][code] = float(value)
    return out


def extents(ents):
    xs = [v for e in ents for k, v in e[3].items() if k in ("10", "11")]
    ys = [v for e in ents for k, v in e[3].items() if k in ("20", "21")]
    return min(xs), min(ys), max(xs), max(ys)


# source, page orientation expected (upright)
SOURCES = [("orbilla.dxf", False), ("lontano.dxf", True)]
NAMES = [name for name, _ in SOURCES]
UPRIGHT = dict(SOURCES)


@functools.cache
def completed(root, folder, source):
    """mostra's run on `source`, the source's entities read here, and the
    complete drawing (None when mostra failed)."""
    target = "completo_" + source
    p = companion(root, ["mostra", source, target], folder)
    doc = ezdxf.readfile(os.path.join(folder, target)) if p.returncode == 0 else None
    return p, entities(os.path.join(folder, source)), doc


@pytest.fixture(scope="module")
def made(root, example_drawings):
    """The complete drawing of a source by name: (process, source entities,
    document), after asserting that mostra succeeded."""
    def get(source):
        p, want, doc = completed(root, example_drawings, source)
        assert p.returncode == 0, f"status {p.returncode}: {p.stderr}"
        return p, want, doc
    return get


@pytest.mark.parametrize("source", NAMES)
def test_mostra_succeeds(root, example_drawings, source):
    p = completed(root, example_drawings, source)[0]
    assert p.returncode == 0, p.stderr


@pytest.mark.parametrize("source", NAMES)
def test_audit_finds_nothing_to_mend(made, source):
    auditor = made(source)[2].audit()
    assert not auditor.has_errors and not auditor.has_fixes, [str(e) for e in auditor.errors + auditor.fixes][:3]


@pytest.mark.parametrize("source", NAMES)
def test_source_entities(made, source):
    # 95 points, 2 axes, 2 x 2 construction lines, 2 x 499 outline segments
    assert len(made(source)[1]) == 1099


SEGMENTS = 499   # of each ellipse in orbilla.dxf


def with_ellipses(want):
    """The source's entities as the complete drawing of a run's own drawing
    holds them: each chain of ellipse segments one ELLIPSE in its place,
    of the chain's layer and colour (its geometry checked apart)."""
    out, segments = [], 0
    for kind, layer, colour, coords in want:
        if kind == "LINE" and layer == "elisse":
            if segments % SEGMENTS == 0:
                out.append(["ELLIPSE", layer, colour, None])
            segments += 1
        else:
            out.append([kind, layer, colour, coords])
    return out


def expected(source, want):
    return with_ellipses(want) if source == "orbilla.dxf" else want


@pytest.mark.parametrize("source", NAMES)
def test_entities_unchanged(made, source):
    _, want, doc = made(source)
    got = [[e.dxftype(), e.dxf.layer, e.dxf.color,
            {"10": e.dxf.start.x, "20": e.dxf.start.y, "11": e.dxf.end.x, "21": e.dxf.end.y}
            if e.dxftype() == "LINE" else None if e.dxftype() == "ELLIPSE"
            else {"10": e.dxf.location.x, "20": e.dxf.location.y}]
           for e in doc.modelspace()]
    want = expected(source, want)
    assert got == want, f"first: {next((g, w) for g, w in zip(got, want) if g != w) if got != want else ''}"


def test_the_ellipses_are_the_reports(made, example_drawings):
    """Each ELLIPSE is its curve's ellipse of the report's final values:
    centre, major-axis vector (along the focal axis, turned clockwise by
    the rotation) and ratio b/a, to the last bits of a double."""
    rep = Report(readlines(os.path.join(example_drawings, "orbilla.txt")))
    f = rep.final
    theta = math.radians(f["Rotazione in gradi"])
    ellipses = list(made("orbilla.dxf")[2].modelspace().query("ELLIPSE"))
    assert len(ellipses) == len(rep.counts) == 2
    for k, e in enumerate(ellipses, start=1):
        a, c = f[("maggiore", k)], f["Distanza fuoco centro"]
        b = math.sqrt(a * a - c * c)
        assert tuple(e.dxf.center) == pytest.approx((f["Delta X"], f["Delta Y"], 0.0), rel=1e-12, abs=0)
        assert tuple(e.dxf.major_axis) == pytest.approx((a * math.cos(theta), -a * math.sin(theta), 0.0),
                                                        rel=1e-12, abs=1e-12 * a)
        assert e.dxf.ratio == pytest.approx(b / a, rel=1e-12)
        assert (e.dxf.start_param, e.dxf.end_param) == (0.0, pytest.approx(2 * math.pi, rel=1e-15))


def test_a_drawing_without_its_report_keeps_its_chains(made):
    p = made("lontano.dxf")[0]
    assert "'lontano.dxf' restano catene di LINE" in p.stdout, p.stdout
    assert "catene" not in made("orbilla.dxf")[0].stdout


@pytest.mark.parametrize("source", NAMES)
def test_header_extents(made, source):
    _, want, doc = made(source)
    x0, y0, x1, y1 = extents(want)
    h = doc.header
    assert tuple(h["$EXTMIN"])[:2] == (x0, y0) and tuple(h["$EXTMAX"])[:2] == (x1, y1), \
        f"extents {h['$EXTMIN']} {h['$EXTMAX']} against {(x0, y0, x1, y1)}"


@pytest.mark.parametrize("source", NAMES)
def test_point_display_mode_shows_points(made, source):
    # Modes 0 and 1 are a dot and nothing.
    mode = made(source)[2].header["$PDMODE"]
    assert mode % 32 not in (0, 1) or mode >= 32, mode


@pytest.mark.parametrize("source", NAMES)
def test_point_size_in_drawing_units(made, source):
    # In drawing units (negative would be a share of the screen).
    _, want, doc = made(source)
    x0, y0, x1, y1 = extents(want)
    side = max(x1 - x0, y1 - y0)
    assert 0.001 * side < doc.header["$PDSIZE"] < 0.05 * side, doc.header["$PDSIZE"]


def layers(want):
    """Each layer of the source with the colour of its first entity."""
    colours = {}
    for kind, layer, colour, _ in want:
        colours.setdefault(layer, colour)
    return colours


# The layers of orbilla.dxf: the three point classes and the three kinds of line.
LAYERS = ["Maggiore_scarto_doppio", "Scarto", "Minore_scarto", "assi", "cateti", "elisse"]
SOURCE_LAYERS = [pytest.param(source, layer, id=f"{source}-{layer}") for source in NAMES for layer in LAYERS]


@pytest.mark.parametrize("source", NAMES)
def test_source_layers(made, source):
    assert sorted(layers(made(source)[1])) == sorted(LAYERS)


def tableentry(made, source, layer):
    entry = {e.dxf.name: e for e in made(source)[2].layers}.get(layer)
    assert entry is not None, f"no layer {layer} in the table"
    return entry


@pytest.mark.parametrize("source, layer", SOURCE_LAYERS)
def test_layer_table_gives_the_layer_its_entities_colour(made, source, layer):
    colour = layers(made(source)[1]).get(layer)
    assert tableentry(made, source, layer).color == colour


@pytest.mark.parametrize("source, layer", SOURCE_LAYERS)
def test_point_layers_and_only_they_carry_a_heavy_line_weight(made, source, layer):
    points = any(e[0] == "POINT" and e[1] == layer for e in made(source)[1])
    assert (tableentry(made, source, layer).dxf.lineweight >= 100) == points


@pytest.mark.parametrize("source", NAMES)
def test_active_view_frames_the_extents(made, source):
    _, want, doc = made(source)
    x0, y0, x1, y1 = extents(want)
    vport = doc.viewports.get("*Active")[0]
    assert abs(vport.dxf.center.x - (x0 + x1) / 2) < 1e-6 and abs(vport.dxf.center.y - (y0 + y1) / 2) < 1e-6 \
        and vport.dxf.height >= y1 - y0, f"active view {vport.dxf.center} {vport.dxf.height}"


def paper(made, source):
    """The page's width and height, and the extents on paper: paper =
    scale * model + origin."""
    _, want, doc = made(source)
    x0, y0, x1, y1 = extents(want)
    layout = doc.layouts.get("Layout1")
    s = doc.header["$PSVPSCALE"]
    bx, by = doc.header["$PINSBASE"][:2]
    return layout.dxf.paper_width, layout.dxf.paper_height, (s * x0 + bx, s * y0 + by, s * x1 + bx, s * y1 + by)


@pytest.mark.parametrize("source", NAMES)
def test_page_is_a4_in_the_drawings_orientation(made, source):
    w, ht, _ = paper(made, source)
    assert (ht > w) == UPRIGHT[source] and sorted((w, ht)) == [210.0, 297.0], f"page {w} x {ht}"


@pytest.mark.parametrize("source", NAMES)
def test_extents_inside_the_margins_of_the_sheet(made, source):
    w, ht, (px0, py0, px1, py1) = paper(made, source)
    assert px0 >= 9.999 and py0 >= 9.999 and px1 <= w - 9.999 and py1 <= ht - 9.999, \
        f"extents on paper ({px0}, {py0}) to ({px1}, {py1}) on {w} x {ht}"


@pytest.mark.parametrize("source", NAMES)
def test_extents_centred_on_the_sheet(made, source):
    w, ht, (px0, py0, px1, py1) = paper(made, source)
    assert abs((px0 + px1) - w) < 1e-6 and abs((py0 + py1) - ht) < 1e-6


@pytest.mark.parametrize("source", NAMES)
def test_extents_fill_the_sheet_in_one_direction(made, source):
    _, _, (px0, py0, _, _) = paper(made, source)
    assert min(px0, py0) < 10.001


@pytest.mark.parametrize("source", NAMES)
def test_summary_counts_entities_and_layers(made, source):
    p, want, _ = made(source)
    assert f"{len(expected(source, want))} entita' su {len(layers(want))} layer" in p.stdout, p.stdout


# Any other drawing, such as one prepara wrote: its layer 0 is one the
# complete drawing has already, and an entity coloured BYLAYER or BYBLOCK
# gives its layer the source layer's colour.
# layer, its colour in the source, the entity's colour (None: not set)
OTHER = [("0", 3, None), ("A", 5, 256), ("B", 6, 1), ("C", 4, 0)]


@pytest.fixture(scope="module")
def other(root, example_drawings):
    """mostra's run on altro.dxf and its complete drawing (None on failure)."""
    src = ezdxf.new("R2000")
    for k, (name, colour, own) in enumerate(OTHER):
        entry = src.layers.get(name) if src.layers.has_entry(name) else src.layers.add(name)
        entry.color = colour
        attribs = {"layer": name} if own is None else {"layer": name, "color": own}
        src.modelspace().add_line((k, 0), (k + 1, 2 * k + 1), dxfattribs=attribs)
    src.saveas(os.path.join(example_drawings, "altro.dxf"))
    p = companion(root, ["mostra", "altro.dxf", "completo_altro.dxf"], example_drawings)
    doc = ezdxf.readfile(os.path.join(example_drawings, "completo_altro.dxf")) if p.returncode == 0 else None
    return p, doc


def test_other_drawing_completed(other):
    assert other[0].returncode == 0, other[0].stderr


def test_other_drawing_layer_colours(other):
    assert other[1] is not None, other[0].stderr
    table = {layer.dxf.name: layer.color for layer in other[1].layers}
    want = {name: colour if own in (None, 0, 256) else own for name, colour, own in OTHER}
    assert all(table.get(name) == colour for name, colour in want.items()), f"layer colours {table} against {want}"


def test_other_drawing_keeps_its_entities(other):
    assert other[1] is not None, other[0].stderr
    assert len(other[1].modelspace()) == len(OTHER)
