"""A user's own drawing as a CAD program saves it, for the tests of the
copy that takes the fitted family: in metres ($INSUNITS 6), with header
variables of the user's own, layers of several colours and a line type, a
text style, a block and a reference to it, a green frame, a text, a circle and a
point beside two curves on layer 'curve' whose points lie on a known
family, with Gaussian noise. A curve is an LWPOLYLINE, or in R12, which
has none, a POLYLINE.

Not a test itself (no test_ prefix): the test_*.py scripts import it."""
import math
import random

import ezdxf

from ellipse_model import onellipse

# The drawn family: c, centre, rotation in degrees (clockwise), the axes.
C, CX, CY, DEGREES, AXES = 30.0, 120.0, 85.0, 25.0, (50.0, 70.0)
NOISE = 0.02
# The frame on layer 'cornice' (green), around the family and its values.
FRAME = ((-20.0, -20.0), (520.0, 190.0))
CURVE_LAYER = "curve"


def curve_points(a, n, rng):
    b = math.sqrt(a * a - C * C)
    return [(x + rng.gauss(0, NOISE), y + rng.gauss(0, NOISE))
            for x, y in (onellipse(CX, CY, math.radians(DEGREES), a, b, 0.3 + 2 * math.pi * i / n)
                         for i in range(n))]


def user_drawing(path, version, *, binary=False, layers=(), units=6, seed=7):
    """Writes the drawing in DXF `version` to `path`, binary if asked,
    with `layers` (names) as empty layers of its own besides, in the unit
    of $INSUNITS code `units`."""
    rng = random.Random(seed)
    doc = ezdxf.new(version)
    doc.header["$INSUNITS"] = units
    doc.header["$USERI1"] = 42
    doc.header["$USERR2"] = 2.5
    doc.linetypes.add("TRATTO", pattern=[1.0, 0.6, -0.4])
    doc.layers.add(CURVE_LAYER, color=5)
    doc.layers.add("cornice", color=3)
    doc.layers.add("note", color=8, linetype="TRATTO")
    for name in layers:
        doc.layers.add(name, color=2)
    doc.styles.add("Titolo", font="txt")
    block = doc.blocks.new("NORD")
    block.add_line((0, 0), (0, 10))
    block.add_circle((0, 0), 3)
    msp = doc.modelspace()
    (x0, y0), (x1, y1) = FRAME
    corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]
    msp.add_polyline2d(corners, dxfattribs={"layer": "cornice"})
    msp.add_text("sezione A", height=6, dxfattribs={"layer": "note", "style": "Titolo", "insert": (0, 170)})
    msp.add_circle((20, 20), 5, dxfattribs={"layer": "note"})
    msp.add_point((30, 30), dxfattribs={"layer": "note"})
    msp.add_blockref("NORD", (10, 150), dxfattribs={"layer": "note", "rotation": 15})
    for k, a in enumerate(AXES):
        pts = curve_points(a, 40 + 10 * k, rng)
        if version == "R12":
            msp.add_polyline2d(pts, close=True, dxfattribs={"layer": CURVE_LAYER})
        else:
            msp.add_lwpolyline(pts, close=True, dxfattribs={"layer": CURVE_LAYER})
    doc.saveas(path, fmt="bin" if binary else "asc")
