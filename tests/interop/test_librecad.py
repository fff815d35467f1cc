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

dxf2pdf can hang on a malformed file, so it runs under a timeout; it exits
0 even when it prints nothing, so the PDF must exist.

The drawings are made and printed once for the file (cached); every check
is a test of its own."""
import functools
import os
import subprocess

import pytest

from runs import companion
from picture import census, inked

RESOLUTION = 100   # dpi of the page pictures

# name, dxf2pdf options, colours that must appear, whether it must be framed
CASES = [
    ("orbilla.dxf", ["-a"], {"black", "yellow", "green"}, False),
    ("completo_orbilla.dxf", [], {"black", "red", "yellow", "green"}, True),
    ("completo_lontano.dxf", [], {"black", "red", "yellow", "green"}, True),
]
NAMES = [c[0] for c in CASES]
COLOURS = [pytest.param(name, colour, id=f"{name}-{colour}") for name, _, colours, _ in CASES
           for colour in sorted(colours)]
FRAMED = [name for name, _, _, framed in CASES if framed]


def printpdf(folder, name, options, env):
    """The page picture of LibreCAD's print of `name`, or None with why."""
    out = os.path.join(folder, "pdf")
    os.makedirs(out, exist_ok=True)
    pdf = os.path.join(out, name[:-4] + ".pdf")
    try:
        p = subprocess.run(["timeout", "-k", "10", "120", "librecad", "dxf2pdf", *options, "-t", out, name],
                           cwd=folder, env=env, capture_output=True, text=True, timeout=180)
    except subprocess.TimeoutExpired:
        return None, "dxf2pdf did not end"
    if not os.path.exists(pdf):
        return None, f"no PDF: status {p.returncode}, {p.stdout[-300:]}{p.stderr[-300:]}"
    stem = os.path.join(out, name[:-4])
    q = subprocess.run(["pdftoppm", "-png", "-r", str(RESOLUTION), "-singlefile", pdf, stem],
                       capture_output=True, text=True, timeout=120)
    if q.returncode != 0:
        return None, f"pdftoppm: {q.stderr}"
    return stem + ".png", ""


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    """LibreCAD's environment: its settings go to a home of its own, so the
    test leaves the user's alone."""
    home = str(tmp_path_factory.mktemp("home"))
    os.chmod(home, 0o700)
    return dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home, XDG_RUNTIME_DIR=home,
                XDG_CONFIG_HOME=os.path.join(home, ".config"))


@functools.cache
def completed(root, folder, source):
    """orbilla-dxf mostra's complete drawing of `source`."""
    return companion(root, ["mostra", source, "completo_" + source], folder)


@pytest.fixture(scope="module")
def page(root, example_drawings, env):
    """The print of a case by name, made once: the page picture (see
    printpdf) and, when there is one, its shape, pixel census and inked box."""
    prints = {}

    def printed(name):
        if name not in prints:
            if name.startswith("completo_"):
                completed(root, example_drawings, name[len("completo_"):])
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


def test_the_far_drawing_printed_as_it_is_leaves_the_page_blank(example_drawings, env):
    # The fixture: the far drawing as it is leaves the page empty.
    png, why = printpdf(example_drawings, "lontano.dxf", [], env)
    assert png is not None and inked(png) is None, f"not blank: {why}"
