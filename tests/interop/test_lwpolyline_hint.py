"""A drawing whose curves are LWPOLYLINE entities, as current CAD programs
save 2D polylines, has no point to read: the run ends with fault 207, and
the fault report says how many LWPOLYLINE entities the drawing held and
that the curves must be saved as classic POLYLINE/VERTEX polylines (R12).
Drawings without points for another reason get no such hint.

Each drawing, as the library saves it and with CR LF line ends, runs once
(cached) in a folder of its own; every check is a test of its own."""
import functools
import os

import ezdxf
import pytest

from runs import FATAL, run
from program_texts import readlines


def lwonly(doc):
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (10, 5), (20, 0)])
    msp.add_lwpolyline([(0, 10), (10, 15), (20, 10)], close=True)
    msp.add_lwpolyline([(1, 1), (2, 2)], format="xy")


def lwinblock(doc):
    # Only the one in model space is an entity of the drawing's ENTITIES
    # section; the two in the block definition are not counted.
    block = doc.blocks.new("PEZZO")
    block.add_lwpolyline([(0, 0), (1, 1)])
    block.add_lwpolyline([(0, 0), (1, 2)])
    doc.modelspace().add_lwpolyline([(0, 0), (3, 3)])
    doc.modelspace().add_blockref("PEZZO", (5, 5))


def emptypolyline(doc):
    # A POLYLINE without vertices is a curve without points: still nothing
    # to fit, and the LWPOLYLINE beside it is what the user meant.
    doc.modelspace().add_polyline2d([])
    doc.modelspace().add_lwpolyline([(0, 0), (3, 3)])


def linesonly(doc):
    doc.modelspace().add_line((0, 0), (1, 1))
    doc.modelspace().add_circle((0, 0), 4)


# name, version, builder, LWPOLYLINE count the hint must name (None: no
# hint), curves (polylines) read
CASES = [
    ("lwonly", "R2000", lwonly, 3, 0),
    ("lwinblock", "R2000", lwinblock, 1, 0),
    ("emptypolyline", "R2000", emptypolyline, 1, 1),
    ("linesonly", "R12", linesonly, None, 0),
    ("linesonly2000", "R2000", linesonly, None, 0),
]


BYNAME = {c[0]: c for c in CASES}
RUNS = [pytest.param(name, crlf, id=name + ("_crlf" if crlf else "")) for name in BYNAME for crlf in (False, True)]
HINTED = [p for p in RUNS if BYNAME[p.values[0]][3] is not None]
UNHINTED = [p for p in RUNS if BYNAME[p.values[0]][3] is None]


@pytest.fixture(scope="module")
def top(tmp_path_factory):
    return str(tmp_path_factory.mktemp("lwpolyline"))


@functools.cache
def ran(orbilla, top, name, crlf):
    """The drawing of case `name` saved (with its line ends turned into CR
    LF if `crlf`) in a folder of its own and run: the folder, the input's
    name and the Run."""
    _, version, build, _, _ = BYNAME[name]
    case = name + ("_crlf" if crlf else "")
    folder = os.path.join(top, case)
    os.mkdir(folder)
    doc = ezdxf.new(version)
    build(doc)
    path = os.path.join(folder, case + ".dxf")
    doc.saveas(path)
    if crlf:
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data.replace(b"\n", b"\r\n"))
    return folder, case, run(orbilla, folder, [case + ".dxf", ""])


@pytest.mark.parametrize("name, crlf", RUNS)
def test_exit_status_207(orbilla, top, name, crlf):
    assert ran(orbilla, top, name, crlf)[2].rc == 207


@pytest.mark.parametrize("name, crlf", RUNS)
def test_console_ends_with_the_fatal_lines(orbilla, top, name, crlf):
    console = ran(orbilla, top, name, crlf)[2].out
    assert console.endswith(FATAL), console[-100:]


@pytest.mark.parametrize("name, crlf", RUNS)
def test_one_fault_line_of_no_points_read(orbilla, top, name, crlf):
    err = ran(orbilla, top, name, crlf)[2].errtext
    lines = err.splitlines()
    assert len(lines) == 1 and lines[0].startswith("Errore 207: nessun punto letto"), err


@pytest.mark.parametrize("name, crlf", UNHINTED)
def test_no_lwpolyline_hint_without_lwpolylines(orbilla, top, name, crlf):
    err = ran(orbilla, top, name, crlf)[2].errtext
    assert "LWPOLYLINE" not in err, err


@pytest.mark.parametrize("name, crlf", HINTED)
def test_hint_names_the_lwpolylines_of_the_entities_section(orbilla, top, name, crlf):
    err = ran(orbilla, top, name, crlf)[2].errtext
    assert f" {BYNAME[name][3]} entita' LWPOLYLINE" in err, err


@pytest.mark.parametrize("name, crlf", HINTED)
def test_hint_says_how_to_save(orbilla, top, name, crlf):
    err = ran(orbilla, top, name, crlf)[2].errtext
    assert "POLYLINE/VERTEX" in err and "R12" in err, err


@pytest.mark.parametrize("name, crlf", RUNS)
def test_report_shows_the_input_and_its_empty_curves(orbilla, top, name, crlf):
    # The fault comes after the point echo: the report exists and shows the
    # input.
    folder, case, _ = ran(orbilla, top, name, crlf)
    report = readlines(os.path.join(folder, "orbilla.txt"))
    counts = [ln for ln in report if ln.startswith("Numero punti letti curva ")]
    assert f"File ingresso {case}.dxf" in report, report
    assert counts == [f"Numero punti letti curva {k:2d} 0" for k in range(1, BYNAME[name][4] + 1)], report


@pytest.mark.parametrize("output", ["orbilla.coe", "orbilla.dxf"])
@pytest.mark.parametrize("name, crlf", RUNS)
def test_no_fit_output(orbilla, top, name, crlf, output):
    assert not os.path.exists(os.path.join(ran(orbilla, top, name, crlf)[0], output))
