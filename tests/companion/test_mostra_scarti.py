"""mostra --scarti: each curve's residuals against the points' position
angle around the fitted centre, from the report beside the drawing.

The angles are checked on points placed with the harness's own frame
(ellipse_model.toworld) at known angles from the major axis; the panels'
titles, axis names and limits through matplotlib's artists on a run of
four curves; the picture of the shipped example by its size and colours;
the refusals by their messages."""
import math
import os
import shutil

import pytest

from orbilla_dxf.pictures.drawing_units import UNITLESS, unit
from orbilla_dxf.pictures.residual_plot import position_angles, residual_figure
from orbilla_dxf.readers.report import ResidualRow, Report
from picture import census, shade_counts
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
    assert [ax.get_title().split(", ")[2] for ax in panels] == ["1 oltre 2 SQM"] * 4
    texts = [t.get_text() for t in fig.texts]
    assert label in texts
    assert any("angolo" in t and t.endswith("(gradi)") for t in texts), texts
    for ax in panels:
        # A point at 0 or 360 degrees is inside the frame, not on it.
        lo, hi = ax.get_xlim()
        assert lo < 0 and hi > 360 and list(ax.get_xticks()) == [0, 90, 180, 270, 360]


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
