"""A real CAD program reads the drawings: LibreCAD's dxf2pdf prints
orbilla.dxf and the complete drawing of orbilla-dxf mostra to PDF, headless,
and pdftoppm turns each page into a picture that is read back pixel by
pixel.

- orbilla.dxf, printed with -a (fit to page), shows its lines in the layers'
  colours: black outlines, yellow axes, green construction lines.
- The complete drawing, printed with no option at all, must come out framed
  (the drawing in the middle of the page, filling it up to the margins in
  one direction) with every colour, red included: the far points are shown
  only as points, so red proves that the points are visible.
- The same for a drawing moved far from the origin and stretched upright,
  which printed as it is gives an empty page: the case a user meets.
- The complete drawing of a run whose input is in metres (and in inches,
  kilometres, micrometres, and a US survey unit LibreCAD does not define)
  keeps its $INSUNITS and still prints on an A4 page, framed, with its
  lines: a page laid out in millimetres is 297 m wide there, and blank. Its
  points, dots of their pen's width at the model's scale, are too small to
  count in metres, but never the blots that swallow a page in micrometres.

dxf2pdf can hang on a malformed file, so it runs under a timeout; it exits
0 even when it prints nothing, so the PDF must exist.

The drawings are made and printed once for the file (cached); every check
is a test of its own."""
import functools
import os
import re
import shutil
import subprocess

import ezdxf
import pytest

from librecad import RESOLUTION, librecad_env, printpdf
from runs import companion
from picture import census, inked

# name, dxf2pdf options, colours that must appear, whether it must be framed
CASES = [
    ("orbilla.dxf", ["-a"], {"black", "yellow", "green"}, False),
    ("completo_orbilla.dxf", [], {"black", "red", "yellow", "green"}, True),
    ("completo_lontano.dxf", [], {"black", "red", "yellow", "green"}, True),
]
# $INSUNITS of the run's input, and the folder its complete drawing is in.
UNITS = {6: "metri", 1: "pollici", 7: "chilometri", 13: "micrometri", 21: "piedi_us"}
CASES += [(f"{folder}/run/completo.dxf", [], {"black", "yellow", "green"}, True) for folder in UNITS.values()]
NAMES = [c[0] for c in CASES]
COLOURS = [pytest.param(name, colour, id=f"{name}-{colour}") for name, _, colours, _ in CASES
           for colour in sorted(colours)]
FRAMED = [name for name, _, _, framed in CASES if framed]


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    """LibreCAD's environment: its settings go to a home of its own, so the
    test leaves the user's alone."""
    return librecad_env(str(tmp_path_factory.mktemp("home")))


@functools.cache
def completed(root, folder, source):
    """orbilla-dxf mostra's complete drawing of `source`."""
    return companion(root, ["mostra", source, "completo_" + source], folder)


def input_named(report):
    with open(report, encoding="latin-1") as f:
        return re.search(r"^File ingresso (.*?)\s*$", f.read(), re.MULTILINE).group(1)


@functools.cache
def completed_in_unit(root, folder, code):
    """The complete drawing of the example run as if its input had been a
    drawing in the unit `code`: the run's files, and where their report
    names the input (relative to the run) one that holds only a header
    with that $INSUNITS."""
    unit_folder = os.path.join(folder, UNITS[code], "run")
    os.makedirs(unit_folder, exist_ok=True)
    for name in ("orbilla.dxf", "orbilla.txt"):
        shutil.copy(os.path.join(folder, name), unit_folder)
    source = os.path.join(unit_folder, input_named(os.path.join(folder, "orbilla.txt")))
    os.makedirs(os.path.dirname(source), exist_ok=True)
    with open(source, "w") as f:
        f.write(f"0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n{code}\n0\nENDSEC\n0\nEOF\n")
    return companion(root, ["mostra", "orbilla.dxf", "completo.dxf"], unit_folder)


def make(root, folder, name):
    """Writes the complete drawing a case prints."""
    if name.startswith("completo_"):
        completed(root, folder, name[len("completo_"):])
    elif name.endswith("/completo.dxf"):
        code = next(c for c, f in UNITS.items() if name == f"{f}/run/completo.dxf")
        p = completed_in_unit(root, folder, code)
        assert p.returncode == 0, p.stderr


@pytest.fixture(scope="module")
def page(root, example_drawings, env):
    """The print of a case by name, made once: the page picture (see
    printpdf) and, when there is one, its shape, pixel census and inked box."""
    prints = {}

    def printed(name):
        if name not in prints:
            make(root, example_drawings, name)
            png, why = printpdf(example_drawings, name, CASES[NAMES.index(name)][1], env)
            prints[name] = (png, why, None, None, None) if png is None else (png, why, *census(png), inked(png))
        return prints[name]

    return printed


@pytest.mark.parametrize("source", ["orbilla.dxf", "lontano.dxf"])
def test_mostra_completes_the_drawing(root, example_drawings, source):
    p = completed(root, example_drawings, source)
    assert p.returncode == 0, p.stderr


@pytest.mark.parametrize("name", NAMES)
def test_librecad_prints_the_drawing(page, name):
    png, why = page(name)[:2]
    assert png is not None, why


@pytest.mark.parametrize("name", NAMES)
def test_the_page_is_not_blank(page, name):
    png, why, _, _, box = page(name)
    assert png is not None, why
    assert box is not None, "blank page"


@pytest.mark.parametrize("name, colour", COLOURS)
def test_the_page_shows_the_colour(page, name, colour):
    png, why, _, counts, _ = page(name)
    assert png is not None, why
    assert counts[colour] > 20, f"hardly any {colour} pixel: {counts}"


# 10 mm margins, less the half of a point's dot (2 mm, times the print scale)
# that may stick out of the extents; the centre within 3 %.
MARGIN = 10 / 25.4 * RESOLUTION
SLACK = 2.5 / 25.4 * RESOLUTION


def framing(page, name):
    png, why, shape, _, box = page(name)
    assert png is not None and box is not None, why or "blank page"
    return shape[:2], box


@pytest.mark.parametrize("name", FRAMED)
def test_the_drawing_within_the_margins(page, name):
    (height, width), (left, top, right, bottom) = framing(page, name)
    assert left >= MARGIN - SLACK and top >= MARGIN - SLACK and right <= width - MARGIN + SLACK \
        and bottom <= height - MARGIN + SLACK, f"drawing {(left, top, right, bottom)} on {(height, width)}"


@pytest.mark.parametrize("name", FRAMED)
def test_the_drawing_centred(page, name):
    (height, width), (left, top, right, bottom) = framing(page, name)
    assert abs((left + right) - width) < 0.03 * width and abs((top + bottom) - height) < 0.03 * height, \
        f"drawing {(left, top, right, bottom)} on {(height, width)}"


@pytest.mark.parametrize("name", FRAMED)
def test_the_drawing_fills_the_page_in_one_direction(page, name):
    (height, width), (left, top, right, bottom) = framing(page, name)
    assert right - left > width - 2 * MARGIN - 25 or bottom - top > height - 2 * MARGIN - 25, \
        f"drawing {(left, top, right, bottom)} on {(height, width)}"


@pytest.mark.parametrize("code", UNITS)
def test_the_complete_drawing_keeps_the_unit(root, example_drawings, code):
    make(root, example_drawings, f"{UNITS[code]}/run/completo.dxf")
    doc = ezdxf.readfile(os.path.join(example_drawings, UNITS[code], "run", "completo.dxf"))
    assert doc.header["$INSUNITS"] == code


@pytest.mark.parametrize("name", [n for n in NAMES if n != "orbilla.dxf"])
def test_the_page_is_a4(page, example_drawings, name):
    png, why = page(name)[:2]
    assert png is not None, why
    pdf = os.path.join(os.path.dirname(png), os.path.basename(png)[:-4] + ".pdf")
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, timeout=60).stdout
    size = re.search(r"^Page size:\s*([0-9.]+) x ([0-9.]+) pts", info, re.MULTILINE)
    assert size is not None, info
    # 297 mm x 210 mm in points of 1/72 inch, either way round.
    assert sorted(float(v) for v in size.groups()) == pytest.approx([210 / 25.4 * 72, 297 / 25.4 * 72], abs=1), info


def test_the_far_drawing_printed_as_it_is_leaves_the_page_blank(example_drawings, env):
    # The fixture: the far drawing as it is leaves the page empty.
    png, why = printpdf(example_drawings, "lontano.dxf", [], env)
    assert png is not None and inked(png) is None, f"not blank: {why}"
