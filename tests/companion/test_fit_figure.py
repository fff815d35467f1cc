"""The fit picture's elements, read back from matplotlib's artists rather
than from pixels: the axes named with the drawing's unit and ticked in
plain coordinates, a scale bar of a round length, each curve's number on
its ellipse and inside the frame however the family is turned, the values
box with the standard errors, a legend in words of the layers present, the
lines from the foci of the first and last curve alone on many curves, and
the points as crosses of the point size where the
picture is a vector one.

The fixture is a family of two curves drawn with the harness's own frame
(ellipse_model.toworld, onellipse), far from the origin as a surveyor's
coordinates are."""
import math

import numpy as np
import pytest
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.patches import PathPatch
from mpl_toolkits.axes_grid1.anchored_artists import AnchoredSizeBar

from orbilla_dxf.pictures.drawing_units import UNITLESS, unit
from orbilla_dxf.pictures.fit_figure import fit_figure, nice_length
from orbilla_dxf.pictures.fit_values import FittedValues
from orbilla_dxf.pictures.palette import LAYERS
from ellipse_model import onellipse, toframe, toworld

CX, CY, ROT_CW, C = 1_520_000.0, 5_030_000.0, 20.0, 3.0
A = (10.0, 14.0)
B = tuple(math.sqrt(a * a - C * C) for a in A)
ERRORS = {"c": 0.0123, "cx": 0.0045, "cy": 0.0067, "rotation_deg_cw": 0.089, "a": [0.0011, 0.0022]}


def groups():
    theta = math.radians(ROT_CW)
    near = np.array([onellipse(CX, CY, theta, a, b, t) for a, b in zip(A, B) for t in np.linspace(0, 6, 12)])
    far = near[:2] * 1.0 + 0.5
    outline = np.array([onellipse(CX, CY, theta, A[0], B[0], t) for t in np.linspace(0, 2 * math.pi, 50)])
    return {("POINT", "Minore_scarto", LAYERS["Minore_scarto"][1]): near,
            ("POINT", "Maggiore_scarto_doppio", LAYERS["Maggiore_scarto_doppio"][1]): far,
            ("LINE", "elisse", LAYERS["elisse"][1]): np.stack([outline[:-1], outline[1:]], axis=1)}


def values(errors=ERRORS):
    return FittedValues(C, CX, CY, ROT_CW, A, B, 0.0425, errors)


def extent():
    xy = np.concatenate([v.reshape(-1, 2) for v in groups().values()])
    return (*xy.min(axis=0), *xy.max(axis=0))


def figure(*, u=unit(6), fitted=values(), vector=False):
    g, box = groups(), extent()
    fig, ax = fit_figure(g, box, width=8.0, pointsize=0.2, dpi=72, unit=u, values=fitted, vector=vector)
    fig.canvas.draw()
    return fig, ax


@pytest.mark.parametrize("span, want", [(100.0, 20.0), (9.0, 1.0), (27.0, 5.0), (0.004, 0.0005), (1e6, 2e5)])
def test_scale_bar_length_is_round(span, want):
    assert nice_length(span) == pytest.approx(want)


@pytest.mark.parametrize("code, xlabel, bar", [(6, "X (m)", " m"), (4, "X (mm)", " mm"),
                                               (0, "X (unita' del disegno)", ""), (99, "X (unita' del disegno)", "")])
def test_axes_and_scale_bar_name_the_unit(code, xlabel, bar):
    fig, ax = figure(u=unit(code))
    assert ax.get_xlabel() == xlabel and ax.get_ylabel() == "Y" + xlabel[1:]
    bars = [a for a in ax.artists if isinstance(a, AnchoredSizeBar)]
    assert len(bars) == 1
    box = extent()
    assert bars[0].txt_label.get_text() == f"{nice_length(max(box[2] - box[0], box[3] - box[1])):g}{bar}"


def test_ticks_are_plain_coordinates():
    fig, ax = figure()
    # No offset text such as '+1.52e6': a tick reads as the coordinate itself.
    assert ax.xaxis.get_major_formatter().get_offset() == ""
    ticks = [float(t.get_text().replace("\u2212", "-")) for t in ax.get_yticklabels() if t.get_text()]
    lo, hi = ax.get_ylim()
    assert ticks and all(lo - 1 <= t <= hi + 1 for t in ticks) and min(ticks) > 5_000_000


def test_curve_numbers_sit_on_their_ellipses():
    fig, ax = figure()
    labels = {t.get_text(): t.xy for t in ax.texts if t.get_text() in ("1", "2")}
    assert set(labels) == {"1", "2"}
    for k, (a, b) in enumerate(zip(A, B), start=1):
        p, q = toframe(CX, CY, math.radians(ROT_CW), *labels[str(k)])
        assert (p / a) ** 2 + (q / b) ** 2 == pytest.approx(1.0, abs=1e-9)


def box_text(fig):
    found = [t for t in fig.texts if t.get_gid() == "valori"]
    assert len(found) == 1
    return found[0].get_text().splitlines()


def test_values_box_holds_the_family_with_its_errors():
    lines = box_text(figure()[0])
    assert "SQM  0.042500 m" in lines
    assert "c    3.000000 ± 0.012 m" in lines
    assert "centro X  1520000.000000 ± 0.0045 m" in lines
    assert "rotazione oraria (orbilla)   20.000000° ± 0.089°" in lines
    assert "rotazione antioraria (CAD)  -20.000000° ± 0.089°" in lines
    assert f"curva 2: a 14.000000 ± 0.0022 m, b {B[1]:.6f} m" in lines


def test_values_box_without_errors_says_so():
    lines = box_text(figure(fitted=values(errors=None), u=UNITLESS)[0])
    assert lines[0] == "Famiglia interpolata (errori standard non determinati)"
    assert "c    3.000000" in lines and not any("±" in line for line in lines)


def test_no_values_no_box_nor_numbers():
    fig, ax = figure(fitted=None)
    assert not [t for t in fig.texts if t.get_gid() == "valori"] and not ax.texts


def test_legend_says_in_words_what_the_layers_present_hold():
    fig, _ = figure()
    (legend,) = fig.legends
    got = {t.get_text(): h.get_color() for t, h in zip(legend.get_texts(), legend.legendHandles)}
    assert got == {"punti con scarto oltre 2 SQM": LAYERS["Maggiore_scarto_doppio"][1],
                   "punti con scarto entro SQM": LAYERS["Minore_scarto"][1],
                   "ellissi interpolanti": LAYERS["elisse"][1]}
    assert not any(layer in text for text in got for layer in LAYERS)


def family(rotation, curves=2):
    """`curves` ellipses of the fixture's family turned by `rotation`
    degrees clockwise, with their lines from the foci as orbilla draws them
    (curve by curve, both to the end of the minor axis at +b), and its values."""
    theta = math.radians(rotation)
    a = [A[0] + 4.0 * k for k in range(curves)]
    b = [math.sqrt(x * x - C * C) for x in a]
    colour = LAYERS["elisse"][1]
    outlines = [np.array([onellipse(CX, CY, theta, x, y, t) for t in np.linspace(0, 2 * math.pi, 60)])
                for x, y in zip(a, b)]
    lines = np.concatenate([np.stack([o[:-1], o[1:]], axis=1) for o in outlines])
    foci = [toworld(CX, CY, theta, C, 0.0), toworld(CX, CY, theta, -C, 0.0)]
    focal = np.array([[f, toworld(CX, CY, theta, 0.0, y)] for y in b for f in foci])
    g = {("LINE", "elisse", colour): lines, ("LINE", "cateti", LAYERS["cateti"][1]): focal}
    xy = np.concatenate([v.reshape(-1, 2) for v in g.values()])
    return g, (*xy.min(axis=0), *xy.max(axis=0)), FittedValues(C, CX, CY, rotation, tuple(a), tuple(b), 0.04, None)


def drawn_figure(g, box, fitted):
    fig, ax = fit_figure(g, box, width=8.0, pointsize=0.2, dpi=100, unit=unit(6), values=fitted)
    canvas = FigureCanvasAgg(fig)
    canvas.draw()
    return fig, ax, canvas.get_renderer()


# Turned so that the label of curve 2 (62 degrees round its ellipse) is its
# point farthest right, top, left and bottom: the number would cross the frame.
@pytest.mark.parametrize("rotation", [62.0, -28.0, -118.0, 152.0, 0.0])
def test_curve_numbers_stay_inside_the_frame(rotation):
    fig, ax, renderer = drawn_figure(*family(rotation))
    frame = ax.get_window_extent(renderer)
    numbers = [t for t in ax.texts if t.get_text() in ("1", "2")]
    assert len(numbers) == 2
    for t in numbers:
        box = t.get_bbox_patch().get_window_extent(renderer)
        assert frame.x0 <= box.x0 and box.x1 <= frame.x1 and frame.y0 <= box.y0 and box.y1 <= frame.y1, \
            (t.get_text(), box, frame)


def focal_segments(ax):
    (patch,) = [p for p in ax.patches if p.get_gid() == "linee-cateti"]
    return patch.get_path().vertices.reshape(-1, 2, 2)


# curves, which curves' lines from the foci are drawn
@pytest.mark.parametrize("curves, shown", [(2, [0, 1]), (3, [0, 1, 2]), (4, [0, 3]), (30, [0, 29])])
def test_lines_from_the_foci_kept_on_few_curves_only(curves, shown):
    g, box, fitted = family(20.0, curves)
    fig, ax, _ = drawn_figure(g, box, fitted)
    focal = g["LINE", "cateti", LAYERS["cateti"][1]]
    want = np.concatenate([focal[2 * k:2 * k + 2] for k in shown])
    assert np.allclose(focal_segments(ax), want)
    (legend,) = fig.legends
    (text,) = [t.get_text() for t in legend.get_texts() if t.get_text().startswith("dai fuochi")]
    assert text.endswith(f"(della prima e dell'ultima di {curves} curve)") == (len(shown) < curves), text


def test_vector_points_are_crosses_of_the_point_size():
    fig, ax = figure(vector=True)
    (patch,) = [p for p in ax.patches if isinstance(p, PathPatch) and p.get_gid() == "punti-Maggiore_scarto_doppio"]
    v = patch.get_path().vertices.reshape(-1, 4, 2)   # per point: the two ends of each arm
    far = groups()[("POINT", "Maggiore_scarto_doppio", LAYERS["Maggiore_scarto_doppio"][1])]
    assert v.shape[0] == len(far)
    assert np.allclose((v[:, 0] + v[:, 1]) / 2, far) and np.allclose((v[:, 2] + v[:, 3]) / 2, far)
    assert np.allclose(np.hypot(*(v[:, 1] - v[:, 0]).T), 0.4) and np.allclose(v[:, 0, 1], v[:, 1, 1])
