"""mostra --scarti: each curve's residuals against the points' position
angle around the fitted centre, from the report beside the drawing.

The angles are checked on points placed with the harness's own frame
(ellipse_model.toworld) at known angles from the major axis; the panels'
titles, axis names and limits through matplotlib's artists on a run of
four curves; the picture of the shipped example by its size and colours;
the refusals by their messages. The layout of many panels (30 curves of
2000 points, panels of long titles side by side, a narrow picture) is read
back from the picture drawn: every title inside it and clear of the other
panels, no residual values running into a panel, nothing cut at the
picture's edge."""
import math
import os
import shutil

import pytest
from matplotlib.backends.backend_agg import FigureCanvasAgg

from orbilla_dxf.pictures.drawing_units import UNITLESS, unit
from orbilla_dxf.pictures.residual_plot import position_angles, residual_figure
from orbilla_dxf.readers.report import ResidualRow, Report
from picture import census, inked, shade_counts
from runs import companion
from ellipse_model import toworld

CENTRE, ROTATION = (10.0, 5.0), 30.0   # rotation in degrees, clockwise

# frame point (along the major axis, across it), angle in degrees
FRAME = [((1, 0), 0.0), ((1, 1), 45.0), ((0, 2), 90.0), ((-3, 0), 180.0), ((0, -1), 270.0), ((1, -1), 315.0)]


def report(points):
    rows = [ResidualRow(j, repr(x), repr(y), "0.0", "near") for j, (x, y) in enumerate(points, start=1)]
    shared = {"c": 1.0, "cx": CENTRE[0], "cy": CENTRE[1], "rotation_deg_cw": ROTATION}
    return Report("x.dxf", [len(rows)], {}, 0.1, shared, [5.0], [4.9], [rows], [0.1])


def test_angle_from_the_major_axis_counter_clockwise():
    theta = math.radians(ROTATION)
    points = [toworld(*CENTRE, theta, p, q) for (p, q), _ in FRAME]
    got = position_angles(report(points), report(points).points[0])
    assert got == pytest.approx([angle for _, angle in FRAME], abs=1e-9)


def four_curves():
    """Four curves of 3, 5, 7 and 9 points, one of them at 0 degrees, with
    their residuals and classes; the family of report()."""
    theta = math.radians(ROTATION)
    tables = []
    for k, n in enumerate((3, 5, 7, 9)):
        pts = [toworld(*CENTRE, theta, 5.0 * math.cos(2 * math.pi * j / n), 4.9 * math.sin(2 * math.pi * j / n))
               for j in range(n)]
        tables.append([ResidualRow(j, repr(x), repr(y), f"{0.01 * (j - k):.6f}", "far" if j == n - 1 else "near")
                       for j, (x, y) in enumerate(pts, start=1)])
    shared = {"c": 1.0, "cx": CENTRE[0], "cy": CENTRE[1], "rotation_deg_cw": ROTATION}
    return Report("x.dxf", [3, 5, 7, 9], {}, 0.02, shared, [5.0] * 4, [4.9] * 4, tables, [0.02] * 4)


@pytest.mark.parametrize("u, label", [(unit(6), "scarto (m), negativo dentro l'ellisse"),
                                      (UNITLESS, "scarto (unita' del disegno), negativo dentro l'ellisse")])
def test_panels_say_what_they_show(u, label):
    fig = residual_figure(four_curves(), u, dpi=60)
    panels = fig.axes
    # Every panel's title has its count, whatever the number of columns.
    assert [ax.get_title().split(",")[0] for ax in panels] == [
        "curva 1: 3 punti", "curva 2: 5 punti", "curva 3: 7 punti", "curva 4: 9 punti"]
    assert [" ".join(ax.get_title().split()).split(", ")[2] for ax in panels] == ["1 oltre 2 SQM"] * 4
    texts = [t.get_text() for t in fig.texts]
    assert label in texts
    assert any("angolo" in t and t.endswith("(gradi)") for t in texts), texts
    for ax in panels:
        # A point at 0 or 360 degrees is inside the frame, not on it.
        lo, hi = ax.get_xlim()
        assert lo < 0 and hi > 360 and list(ax.get_xticks()) == [0, 90, 180, 270, 360]


def many_curves(n, per, rms):
    """n curves of `per` points each, every residual -rms; the family of report()."""
    theta = math.radians(ROTATION)
    tables = []
    for k in range(n):
        a = 5.0 + k
        pts = [toworld(*CENTRE, theta, a * math.cos(2 * math.pi * j / per), math.sqrt(a * a - 1) *
                       math.sin(2 * math.pi * j / per)) for j in range(per)]
        tables.append([ResidualRow(j, repr(x), repr(y), f"{-rms:.9f}", "near") for j, (x, y) in enumerate(pts, 1)])
    shared = {"c": 1.0, "cx": CENTRE[0], "cy": CENTRE[1], "rotation_deg_cw": ROTATION}
    return Report("x.dxf", [per] * n, {}, rms, shared, [5.0 + k for k in range(n)], [0.0] * n, tables, [rms] * n)


def overlaps(a, b):
    return a.x0 < b.x1 and b.x0 < a.x1 and a.y0 < b.y1 and b.y0 < a.y1


# curves, points per curve, picture width in inches: three panels a row
# with counts of thousands, two a row, one, and a narrow picture.
LAYOUTS = [(30, 2000, 8.0), (8, 2000, 8.0), (2, 2000, 8.0), (30, 200, 4.5)]


@pytest.fixture(scope="module", params=LAYOUTS, ids=[f"{n}x{per}-{w:g}in" for n, per, w in LAYOUTS])
def drawn(request, tmp_path_factory):
    """A residual figure drawn at 100 dpi and its picture."""
    n, per, width = request.param
    fig = residual_figure(many_curves(n, per, 0.000123456), unit(6), dpi=100, width=width,
                          folder=str(tmp_path_factory.mktemp("run")))
    path = str(tmp_path_factory.mktemp("png") / "scarti.png")
    fig.savefig(path, dpi=100, facecolor="white")
    canvas = FigureCanvasAgg(fig)
    canvas.draw()
    return fig, canvas.get_renderer(), path


def test_every_title_whole_and_clear_of_the_other_panels(drawn):
    fig, renderer, _ = drawn
    page = fig.bbox
    for ax in fig.axes:
        box = ax.title.get_window_extent(renderer)
        assert page.x0 <= box.x0 and box.x1 <= page.x1 and page.y0 <= box.y0 and box.y1 <= page.y1, \
            (ax.get_title(), box, page)
        others = [o for o in fig.axes if o is not ax]
        assert not any(overlaps(box, o.get_window_extent(renderer)) for o in others), ax.get_title()
        assert not any(overlaps(box, o.title.get_window_extent(renderer)) for o in others), ax.get_title()


def test_residual_values_run_into_no_panel(drawn):
    fig, renderer, _ = drawn
    for ax in fig.axes:
        labels = [t.get_window_extent(renderer) for t in ax.get_yticklabels() if t.get_visible() and t.get_text()]
        others = [o.get_window_extent(renderer) for o in fig.axes if o is not ax]
        assert not any(overlaps(t, o) for t in labels for o in others), ax.get_title()
    # The values stand beside the first panel of every row.
    assert fig.axes[0].get_yticklabels()[0].get_visible()


def test_nothing_cut_at_the_edge(drawn):
    path = drawn[2]
    (height, width, _), _ = census(path)
    left, top, right, bottom = inked(path)
    assert left > 0 and top > 0 and right < width - 1 and bottom < height - 1, (left, top, right, bottom)


def test_example_plot(root, example_run):
    p = companion(root, ["mostra", "orbilla.dxf", "scarti.png", "--scarti", "--dpi", "60"], example_run)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    assert p.stdout.strip() == "scarti.png: scarti di 95 punti in 2 curve"
    shape, counts = census(os.path.join(example_run, "scarti.png"))
    assert shape[1] == 8 * 60
    # The example has far points (vermillion), middle ones (orange) and
    # near ones (black) on white.
    shades = shade_counts(os.path.join(example_run, "scarti.png"))
    assert shades["vermillion"] > 0 and shades["orange"] > 0, shades
    assert counts["black"] > 0 and counts["white"] > 0.5 * shape[0] * shape[1], counts


def test_drawing_in_another_folder(root, example_run, tmp_path):
    os.mkdir(tmp_path / "corsa")
    for name in ("orbilla.dxf", "orbilla.txt"):
        shutil.copy(os.path.join(example_run, name), tmp_path / "corsa")
    p = companion(root, ["mostra", "corsa/orbilla.dxf", "s.png", "--scarti", "--dpi", "60"], str(tmp_path))
    assert p.returncode == 0 and os.path.exists(tmp_path / "s.png"), p.stderr


# files of the run folder, arguments, words of the refusal, file that must not appear
REFUSED = {
    "no report beside": (["orbilla.dxf"], ["orbilla.dxf", "s.png", "--scarti"], ["orbilla.txt", "non c'e'"], "s.png"),
    "a drawing, not a picture": (["orbilla.dxf", "orbilla.txt"], ["orbilla.dxf", "s.dxf", "--scarti"],
                                 ["deve finire in .png"], "s.dxf"),
    "point size": (["orbilla.dxf", "orbilla.txt"], ["orbilla.dxf", "s.png", "--scarti", "--dim-punto", "1"],
                   ["--dim-punto non vale con --scarti"], "s.png"),
    "no drawing": (["orbilla.txt"], ["orbilla.dxf", "s.png", "--scarti"], ["'orbilla.dxf' non esiste"], "s.png"),
    "over the report": (["orbilla.dxf", "orbilla.txt"], ["orbilla.dxf", "orbilla.txt", "--scarti"],
                        ["deve finire in .png"], None),
}


@pytest.mark.parametrize("files, args, words, absent", REFUSED.values(), ids=REFUSED.keys())
def test_refusals(root, example_run, tmp_path, files, args, words, absent):
    for name in files:
        shutil.copy(os.path.join(example_run, name), tmp_path)
    p = companion(root, ["mostra", *args], str(tmp_path))
    assert p.returncode == 1 and p.stdout == "" and p.stderr.startswith("orbilla-dxf: errore: ")
    assert all(w in p.stderr for w in words), p.stderr
    assert absent is None or not os.path.exists(tmp_path / absent)
    assert sorted(os.listdir(tmp_path)) == sorted(files)
