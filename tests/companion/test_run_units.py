"""The unit of a run (the $INSUNITS of the drawing it read) carried to
what the companion makes of it: prepara keeps the drawings' unit in the
drawing it writes for orbilla, the drawing for CAD keeps it, the fit
picture names it on its axes, beside the values it writes in its box.

The run is the shipped two-curve example with $INSUNITS 6 (metres) put
into its header; the unit is also followed through a coefficient file to
the drawing it names, and is none for a point list, a drawing without the
variable and a file that is gone."""
import os
import shutil

import ezdxf
import pytest

from orbilla_dxf.pictures.fit_picture import run_figure
from orbilla_dxf.readers.run_units import run_unit_code, unit_beside
from runs import companion, run

METRES = "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$INSUNITS\r\n 70\r\n     6\r\n"


def with_unit(source, target, header):
    with open(source, "rb") as f:
        text = f.read().decode("latin-1")
    assert text.startswith("  0\r\nSECTION\r\n  2\r\nHEADER\r\n")
    with open(target, "wb") as f:
        f.write((header + text[len("  0\r\nSECTION\r\n  2\r\nHEADER\r\n"):]).encode("latin-1"))


@pytest.fixture(scope="module")
def metres(orbilla, root, tmp_path_factory):
    """The example fitted from a drawing in metres, in a folder of its own."""
    folder = str(tmp_path_factory.mktemp("metri"))
    with_unit(os.path.join(root, "examples", "duecurve.dxf"), os.path.join(folder, "metri.dxf"), METRES)
    r = run(orbilla, folder, ["metri.dxf", "118", "87", "20", "25", "48", "72"])
    assert r.rc == 0, r.errtext
    return folder


@pytest.mark.parametrize("name, text, want", [
    ("a.dxf", METRES + "  0\r\nENDSEC\r\n", 6),
    ("b.dxf", "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$INSUNITS\r\n 70\r\n4\r\n  0\r\nENDSEC\r\n", 4),
    ("c.dxf", "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nENTITIES\r\n", 0),
    ("d.coe", "a.dxf\r\n5\r\n", 6),
    ("e.coe", "d.coe\r\n5\r\n", 0),
    ("punti.txt", "3\r\n0 0\r\n1 1\r\n2 0\r\n", 0),
    ("gone.dxf", None, 0),
], ids=["metres", "millimetres", "no unit", "through a coefficient file", "no second hop", "point list", "gone"])
def test_unit_of_the_input(tmp_path, name, text, want):
    # a.dxf, in metres, is there for the coefficient file to name.
    for n, t in {"a.dxf": METRES + "  0\r\nENDSEC\r\n", name: text}.items():
        if t is not None:
            (tmp_path / n).write_bytes(t.encode("latin-1"))
    assert run_unit_code(str(tmp_path), name) == want


def test_unit_beside_a_drawing_comes_from_its_report(metres, tmp_path):
    assert unit_beside(os.path.join(metres, "orbilla.dxf")) == 6
    # A drawing with no report beside it has no unit.
    shutil.copy(os.path.join(metres, "orbilla.dxf"), tmp_path)
    assert unit_beside(str(tmp_path / "orbilla.dxf")) == 0


def test_the_drawing_for_cad_keeps_the_unit(root, metres):
    p = companion(root, ["mostra", "orbilla.dxf", "cad.dxf"], metres)
    assert p.returncode == 0, p.stderr
    assert ezdxf.readfile(os.path.join(metres, "cad.dxf")).header["$INSUNITS"] == 6


def test_the_picture_names_the_unit_with_its_values(metres):
    fig, ax, _, _ = run_figure(os.path.join(metres, "orbilla.dxf"), dpi=60)
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("X (m)", "Y (m)")
    (box,) = [t.get_text().splitlines() for t in fig.texts if t.get_gid() == "valori"]
    # The report's values, with the errors the report's points give.
    assert box[1] == "SQM  0.046134 m"
    assert box[2].startswith("c    30.005785 ± 0.0") and box[2].endswith(" m")
    assert sorted(t.get_text() for t in ax.texts) == ["1", "2"]


def drawing_in(path, insunits):
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = insunits
    doc.modelspace().add_lwpolyline([(0, 0), (1, 0), (1, 1), (0, 1)])
    doc.saveas(path)


@pytest.mark.parametrize("insunits, label", [(6, "X (m)"), (4, "X (mm)"), (0, "X (unita' del disegno)")])
def test_a_drawing_of_its_own_names_its_unit(tmp_path, insunits, label):
    # No run beside it: the unit is the one its header names.
    drawing_in(str(tmp_path / "mio.dxf"), insunits)
    _, ax, _, _ = run_figure(str(tmp_path / "mio.dxf"), dpi=60)
    assert ax.get_xlabel() == label


@pytest.mark.parametrize("inputs, want", [
    ([("a.dxf", 6)], 6),
    ([("a.dxf", 4), ("b.dxf", 4)], 4),
    ([("a.dxf", 4), ("b.dxf", 6)], 0),     # nothing converts one into the other
    ([("a.dxf", 0), ("b.dxf", 6)], 6),
    ([("a.dxf", 6), ("p.csv", None)], 6),  # a list has no unit of its own
    ([("p.csv", None)], 0),
], ids=["one drawing", "two agree", "two differ", "one without", "drawing and list", "list alone"])
def test_prepara_keeps_the_drawings_unit(root, tmp_path, inputs, want):
    for name, code in inputs:
        if code is None:
            (tmp_path / name).write_text("0 0\n1 0\n1 1\n")
        else:
            drawing_in(str(tmp_path / name), code)
    p = companion(root, ["prepara", *(name for name, _ in inputs), "curve.dxf"], str(tmp_path))
    assert p.returncode == 0, p.stderr
    assert run_unit_code(str(tmp_path), "curve.dxf") == want
