"""A real CAD program shows the family in the copy of the user's drawing:
LibreCAD prints the copy that adatta writes (DXF 2018, true ELLIPSEs) and
the one mostra writes of the drawing in R12 (chains of LINEs), fitted to
the page, and the page's pixels are read back.

The green frame of the user's drawing (`user_drawings.py`) gives where the
drawing lies on the page; the ellipses of the run's JSON, taken there, must
be magenta (the ellipses' layer) all along, and the foci red (their
crosses), while an ellipse drawn nowhere, halfway between the two, is not.
The drawing is in millimetres: LibreCAD takes a page's size in the
drawing's unit, and the library's default sheet in metres is 420 m wide.

The run and the prints are made once for the file; every check is a test
of its own."""
import json
import math
import os

import matplotlib.image
import numpy
import pytest

from ellipse_model import onellipse
from librecad import librecad_env, printpdf
from runs import companion
from user_drawings import CURVE_LAYER, FRAME, user_drawing

COPIES = {"R2018": "rilievo/rilievo_con_ellissi.dxf", "R12": "rilievo/rilievo_r12_con_ellissi.dxf"}
NEAR = 3        # pixels: how far from where it should be a line may print
SAMPLES = 120   # points along each ellipse


def magenta(img):
    r, g, b = img[..., 0], img[..., 1], img[..., 2]
    return (r > 0.8) & (b > 0.8) & (g < 0.7)


def red(img):
    r, g, b = img[..., 0], img[..., 1], img[..., 2]
    return (r > 0.9) & (g < 0.7) & (abs(g - b) < 0.08)


def green(img):
    r, g, b = img[..., 0], img[..., 1], img[..., 2]
    return (g > 0.9) & (r < 0.7) & (abs(r - b) < 0.08)


@pytest.fixture(scope="module")
def run(orbilla, root, tmp_path_factory):
    """The folder above the run, after adatta on the DXF 2018 drawing and
    mostra --nel-disegno on the R12 one; the run's JSON."""
    top = str(tmp_path_factory.mktemp("librecad_copy"))
    user_drawing(os.path.join(top, "rilievo.dxf"), "R2018", units=4)
    user_drawing(os.path.join(top, "rilievo_r12.dxf"), "R12")
    p = companion(root, ["adatta", "rilievo.dxf", "--layer", CURVE_LAYER, "--programma", orbilla], top)
    assert p.returncode == 0, p.stderr
    p = companion(root, ["mostra", "rilievo/orbilla.dxf", "--nel-disegno", "rilievo_r12.dxf"], top)
    assert p.returncode == 0, p.stderr
    with open(os.path.join(top, "rilievo", "rilievo.json"), encoding="utf-8") as f:
        return top, json.load(f)


@pytest.fixture(scope="module")
def page(run, tmp_path_factory):
    """The page picture of a copy by version (LibreCAD's print, fitted to
    the page), and the map from drawing to pixel coordinates that puts the
    frame where its green pixels are."""
    env = librecad_env(str(tmp_path_factory.mktemp("home")))
    prints = {}

    def printed(version):
        if version not in prints:
            png, why = printpdf(run[0], COPIES[version], ["-a"], env)
            assert png is not None, why
            img = matplotlib.image.imread(png)[..., :3]
            rows, cols = numpy.nonzero(green(img))
            assert len(rows), "no frame on the page"
            (x0, y0), (x1, y1) = FRAME
            left, right, top, bottom = cols.min(), cols.max(), rows.min(), rows.max()

            def pixel(x, y):
                return (left + (x - x0) / (x1 - x0) * (right - left), bottom - (y - y0) / (y1 - y0) * (bottom - top))
            prints[version] = img, pixel
        return prints[version]
    return printed


def share_near(mask, pixel, points):
    """The share of `points` (drawing coordinates) with a pixel of `mask` within NEAR pixels."""
    found = 0
    for x, y in points:
        px, py = pixel(x, y)
        i, j = int(round(py)), int(round(px))
        found += bool(mask[max(i - NEAR, 0):i + NEAR + 1, max(j - NEAR, 0):j + NEAR + 1].any())
    return found / len(points)


def ellipse(result, a):
    s = result["shared"]
    b = math.sqrt(a * a - s["c"] ** 2)
    theta = math.radians(s["rotation_deg_cw"])
    return [onellipse(s["cx"], s["cy"], theta, a, b, 2 * math.pi * i / SAMPLES) for i in range(SAMPLES)]


@pytest.mark.parametrize("version", COPIES)
def test_each_ellipse_is_magenta_all_along(run, page, version):
    img, pixel = page(version)
    for curve in run[1]["curves"]:
        assert share_near(magenta(img), pixel, ellipse(run[1], curve["a"])) > 0.95


@pytest.mark.parametrize("version", COPIES)
def test_no_magenta_where_no_ellipse_is(run, page, version):
    img, pixel = page(version)
    inner, outer = (curve["a"] for curve in run[1]["curves"])
    assert share_near(magenta(img), pixel, ellipse(run[1], (inner + outer) / 2)) < 0.1


@pytest.mark.parametrize("version", COPIES)
def test_the_foci_are_marked_in_red(run, page, version):
    img, pixel = page(version)
    assert share_near(red(img), pixel, [tuple(f) for f in run[1]["curves"][0]["foci"]]) == 1
