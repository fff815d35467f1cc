"""mostra's pictures: the default point symbol follows the points' spacing,
so that dense curves stay apart; a picture of a size that cannot be made
is refused before anything is drawn; entities orbilla never writes are
still drawn, a spline through its points as prepara takes it among them.

The point sizes below are worked by hand: 1 % of the drawing's larger
side, or half the median distance between points one after the other,
whichever is smaller."""
import math
import os

import ezdxf
import matplotlib.image
import numpy
import pytest

from orbilla_dxf.pictures.extents import point_size
from orbilla_dxf.pictures.fit_picture import run_figure
from picture import census
from runs import companion

# larger side, points, symbol size
SIZES = {
    "sparse points: 1 % of the side": (100.0, [(0, 0), (10, 0), (20, 0), (30, 0)], 1.0),
    "dense points: half their spacing": (100.0, [(0.4 * i, 0) for i in range(50)], 0.2),
    "uneven spacing: the median": (200.0, [(0, 0), (1, 0), (2, 0), (3, 0), (13, 0)], 0.5),
    "repeated points do not count": (200.0, [(0, 0), (0, 0), (1, 0), (1, 0), (2, 0)], 0.5),
    "no points": (50.0, [], 0.5),
    "one point, no size": (0.0, [(3, 4)], 1.0),
}


@pytest.mark.parametrize("side, points, want", SIZES.values(), ids=SIZES.keys())
def test_default_point_size(side, points, want):
    assert point_size(side, points) == pytest.approx(want, rel=1e-12)


def drawing(folder, name, fill):
    doc = ezdxf.new("R12")
    fill(doc.modelspace())
    doc.saveas(os.path.join(folder, name))
    return name


def rows(msp):
    """Two rows of 400 points, 0.5 apart along a row and 4 across: the
    drawing is 200 wide, so 1 % of it (2) would let the symbols of the two
    rows meet half-way."""
    for y in (0.0, 4.0):
        for i in range(400):
            msp.add_point((0.5 * i, y), dxfattribs={"layer": "Minore_scarto", "color": 7})


def bands(path):
    """The bands of inked rows between the axes' top and bottom frame
    lines, in the middle third of the picture's width: one per row of
    points whose symbols stay apart from the other row's."""
    img = matplotlib.image.imread(path)[:, :, :3]
    middle = img[:, img.shape[1] // 3: 2 * img.shape[1] // 3]
    inked_rows = (middle < 0.95).any(axis=2).mean(axis=1)
    lines = numpy.nonzero(inked_rows > 0.9)[0]
    top, bottom = lines.min(), lines.max()
    inside = inked_rows[top + 3: bottom - 2] > 0
    return int(numpy.count_nonzero(inside[1:] & ~inside[:-1]) + inside[0])


@pytest.mark.parametrize("extra, apart", [([], True), (["--dim-punto", "2"], False)], ids=["default", "1 %"])
def test_dense_rows_stay_apart(root, scratch, extra, apart):
    source = drawing(scratch, "righe.dxf", rows)
    p = companion(root, ["mostra", source, "righe.png", "--senza-legenda", "--dpi", "150", *extra], scratch)
    assert p.returncode == 0, p.stderr
    assert bands(os.path.join(scratch, "righe.png")) == (2 if apart else 1)


def line(x, y):
    return lambda msp: msp.add_line((0, 0), (x, y), dxfattribs={"layer": "elisse", "color": 7})


# drawing's width and height, arguments, words of the refusal. The drawing
# has the width less 1.05 inches of margins, as much height for a square
# drawing and twice as much at most, and 1.45 inches of margins and legend
# below and above: 9 inches wide make 7.95 for the drawing, 17.35 in all
# for a tall one; 14 make 12.95 and 14.4.
REFUSED = {
    "too narrow": ((100, 100), ["--dpi", "10", "--larghezza", "5"], ["larga 50 pixel", "fra 100 e 10000"]),
    "too wide": ((100, 100), ["--dpi", "2000"], ["larga 16000 pixel"]),
    "too tall": ((1, 100), ["--dpi", "600", "--larghezza", "9"], ["5400 x 10410 pixel", "ridurre --dpi"]),
    "too many pixels": ((100, 100), ["--dpi", "600", "--larghezza", "14"], ["8400 x 8640 pixel", "40 milioni"]),
    "residuals too wide": ((100, 100), ["--scarti", "--dpi", "100", "--larghezza", "120"],
                           ["larga 12000 pixel"]),
}


@pytest.mark.parametrize("size, args, words", REFUSED.values(), ids=REFUSED.keys())
def test_a_picture_that_cannot_be_made_is_refused(root, scratch, size, args, words):
    source = drawing(scratch, "alto.dxf", line(*size))
    p = companion(root, ["mostra", source, "alto.png", *args], scratch)
    assert p.returncode == 1 and p.stderr.startswith("orbilla-dxf: errore: ") and p.stderr.count("\n") == 1
    assert all(w in p.stderr for w in words), p.stderr
    assert not os.path.exists(os.path.join(scratch, "alto.png"))


def circle(msp):
    msp.add_circle((0, 0), 10, dxfattribs={"layer": "cerchio", "color": 1})


def spline_through_points(msp):
    # Fit points alone, as a current CAD program saves a curve drawn
    # through points: prepara takes them, so mostra draws it too.
    pts = [(10 * math.cos(t / 10), 6 * math.sin(t / 10), 0.0) for t in range(40)]
    msp.add_spline(fit_points=pts, dxfattribs={"layer": "curva", "color": 1})


@pytest.mark.parametrize("fill", [circle, spline_through_points], ids=["circle", "spline through its points"])
def test_other_entities_are_drawn_too(root, scratch, fill):
    def both(msp):
        fill(msp)
        msp.add_point((0, 0), dxfattribs={"layer": "Minore_scarto", "color": 7})
    doc = ezdxf.new("R2013")
    both(doc.modelspace())
    doc.saveas(os.path.join(scratch, "altro.dxf"))
    p = companion(root, ["mostra", "altro.dxf", "altro.png", "--senza-legenda", "--dpi", "60"], scratch)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    _, counts = census(os.path.join(scratch, "altro.png"))
    assert counts["red"] > 0 and counts["black"] > 0, counts
    # The add-on that draws them leaves the picture's coordinates on.
    fig, ax, _, _ = run_figure(os.path.join(scratch, "altro.dxf"), dpi=60)
    assert ax.xaxis.get_visible() and ax.yaxis.get_visible() and all(s.get_visible() for s in ax.spines.values())
    p = companion(root, ["mostra", "altro.dxf", "altro_cad.dxf"], scratch)
    assert p.returncode == 0 and p.stderr == "", p.stderr
