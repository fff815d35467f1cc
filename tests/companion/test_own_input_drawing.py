"""prepara's own curve.dxf is scanned as its text, and what the scan gives
is what ezdxf's reading gives: the same curves, layers, handles and every
coordinate the same double, a zero of either sign among them. A file not
exactly in the writer's shape (edited by hand, cut short, with other line
ends, the comment of a scaled drawing) is left to ezdxf, so that what it
reads or refuses, and how, is unchanged."""
import math
import os
import random
import re
import subprocess

import pytest

from orbilla_dxf.core.fault import Fault
from orbilla_dxf.readers import orbilla_input
from orbilla_dxf.readers.own_input_drawing import own_input_curves

EXAMPLES = ["duecurve.dxf", "rilievo.dxf", "sviste.dxf"]


def ellipse_drawing(path, curves, points, *, size=1000.0, seed=5):
    """Noisy points of `curves` concentric ellipses as LWPOLYLINEs, each on
    a layer of its own, some named with a space or a dot, a few points
    on the axes at -0.0."""
    import ezdxf

    rng = random.Random(seed)
    doc = ezdxf.new("R2018")
    for k in range(curves):
        a, b = size * (1 + k) / curves, 0.6 * size * (1 + k) / curves
        pts = [(a * math.cos(t) + rng.gauss(0, size * 1e-4), b * math.sin(t) + rng.gauss(0, size * 1e-4))
               for t in (2 * math.pi * i / points for i in range(points))]
        pts[0] = (pts[0][0], -0.0)
        doc.modelspace().add_lwpolyline(pts, dxfattribs={"layer": ["curve", "rilievo 2", "a.b", "X-1"][k % 4]})
    doc.saveas(path)


@pytest.fixture(scope="module")
def prepared(companion_command, root, tmp_path_factory):
    """curve.dxf as prepara writes it from each drawing named, by name."""
    folder = str(tmp_path_factory.mktemp("own_input"))
    ellipse_drawing(os.path.join(folder, "cinque.dxf"), 5, 400)
    ellipse_drawing(os.path.join(folder, "piccolo.dxf"), 3, 50, size=1e-3)
    made = {}
    for name in [*EXAMPLES, "cinque.dxf", "piccolo.dxf"]:
        source = os.path.join(root, "examples", name) if name in EXAMPLES else os.path.join(folder, name)
        target = os.path.join(folder, name.replace(".dxf", "_curve.dxf"))
        subprocess.run([*companion_command, "prepara", source, target], check=True, capture_output=True)
        made[name] = target
    return made


def by_ezdxf(path, monkeypatch):
    with monkeypatch.context() as m:
        m.setattr(orbilla_input, "own_input_curves", lambda _: None)
        return reading(path)


def reading(path):
    """What reading `path` as orbilla's input gives: the curves, with each
    coordinate's exact text, or the refusal's message."""
    try:
        curves = orbilla_input.read_polyline_drawing(path)
    except Fault as f:
        return str(f)
    return [(c, [(repr(x), repr(y)) for x, y in c.points]) for c in curves]


@pytest.mark.parametrize("name", [*EXAMPLES, "cinque.dxf"])
def test_scan_gives_what_ezdxf_gives(prepared, name, monkeypatch):
    path = prepared[name]
    assert own_input_curves(path) is not None
    assert reading(path) == by_ezdxf(path, monkeypatch)


def replace_once(old, new):
    def edit(text):
        assert old in text
        return text.replace(old, new, 1)
    return edit


def first_vertex_x(text, value):
    return re.sub(r"(VERTEX\r\n  8\r\n[^\r]*\r\n 10\r\n)[^\r]*", lambda m: m[1] + value, text, count=1)


EDITS = {
    "extra entity": replace_once("  0\r\nENDSEC\r\n  0\r\nEOF", "  0\r\nPOINT\r\n  8\r\n0\r\n 10\r\n1.0\r\n"
                                 " 20\r\n2.0\r\n 30\r\n0.0\r\n  0\r\nENDSEC\r\n  0\r\nEOF"),
    "no header": lambda text: text[text.index("  0\r\nSECTION\r\n  2\r\nENTITIES"):],
    "LF line ends": lambda text: text.replace("\r\n", "\n"),
    "one LF line end": replace_once("VERTEX\r\n", "VERTEX\n"),
    "truncated": lambda text: text[:len(text) // 2],
    "no EOF": lambda text: text[:text.rindex("  0\r\nEOF")],
    "polyline without vertices": replace_once("  0\r\nPOLYLINE", "  0\r\nPOLYLINE\r\n  8\r\nvuota\r\n 66\r\n     1\r\n"
                                              " 10\r\n0.0\r\n 20\r\n0.0\r\n 30\r\n0.0\r\n  0\r\nSEQEND\r\n"
                                              "  8\r\nvuota\r\n  0\r\nPOLYLINE"),
    "coordinate not finite": lambda text: first_vertex_x(text, "inf"),
    "coordinate with a comma": lambda text: first_vertex_x(text, "1,5"),
    "comment": replace_once("  2\r\nHEADER\r\n", "  2\r\nHEADER\r\n999\r\na mano\r\n"),
    "accented layer": lambda text: text.replace("  8\r\n", "  8\r\n\xe8", 1),
}


@pytest.mark.parametrize("edit", list(EDITS))
def test_other_shapes_go_to_ezdxf_unchanged(prepared, edit, tmp_path, monkeypatch):
    with open(prepared["duecurve.dxf"], encoding="latin-1", newline="") as f:
        text = f.read()
    path = str(tmp_path / "curva.dxf")
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(EDITS[edit](text))
    assert own_input_curves(path) is None
    assert reading(path) == by_ezdxf(path, monkeypatch)


def test_scaled_drawing_goes_to_ezdxf(prepared, monkeypatch):
    # prepara marks a drawing it scaled with a comment in the header.
    path = prepared["piccolo.dxf"]
    with open(path, encoding="ascii") as f:
        assert "999" in f.read().splitlines()
    assert own_input_curves(path) is None
    assert reading(path) == by_ezdxf(path, monkeypatch)
