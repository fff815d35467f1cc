"""The fit picture's elements, read back from matplotlib's artists rather
than from pixels: the axes named with the drawing's unit and ticked in
plain coordinates, a scale bar of a round length, each curve's number on
its ellipse, the values box with the standard errors, a legend of the
layers present, and the points as crosses of the point size where the
picture is a vector one.

The fixture is a family of two curves drawn with the harness's own frame
(ellipse_model.toworld, onellipse), far from the origin as a surveyor's
coordinates are."""
import math

import numpy as np
import pytest
from matplotlib.patches import PathPatch
from mpl_toolkits.axes_grid1.anchored_artists import AnchoredSizeBar

from orbilla_dxf.pictures.drawing_units import UNITLESS, unit
from orbilla_dxf.pictures.fit_figure import fit_figure, nice_length
from orbilla_dxf.pictures.fit_values import FittedValues
from orbilla_dxf.pictures.palette import LAYERS
from ellipse_model import onellipse, toframe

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


def test_legend_names_the_layers_present_in_their_colours():
    fig, _ = figure()
    (legend,) = fig.legends
    got = {t.get_text().split(":")[0]: h.get_color() for t, h in zip(legend.get_texts(), legend.legendHandles)}
    assert got == {name: LAYERS[name][1] for name in ("Maggiore_scarto_doppio", "Minore_scarto", "elisse")}


def test_vector_points_are_crosses_of_the_point_size():
    fig, ax = figure(vector=True)
    (patch,) = [p for p in ax.patches if isinstance(p, PathPatch) and p.get_gid() == "punti-Maggiore_scarto_doppio"]
    v = patch.get_path().vertices.reshape(-1, 4, 2)   # per point: the two ends of each arm
    far = groups()[("POINT", "Maggiore_scarto_doppio", LAYERS["Maggiore_scarto_doppio"][1])]
    assert v.shape[0] == len(far)
    assert np.allclose((v[:, 0] + v[:, 1]) / 2, far) and np.allclose((v[:, 2] + v[:, 3]) / 2, far)
    assert np.allclose(np.hypot(*(v[:, 1] - v[:, 0]).T), 0.4) and np.allclose(v[:, 0, 1], v[:, 1, 1])
