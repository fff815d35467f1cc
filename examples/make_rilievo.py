#!/usr/bin/env python3
"""Writes rilievo.dxf, a drawing as a current CAD program saves it (DXF
2018): the two curves of a survey, one LWPOLYLINE and one SPLINE through
its digitised points, on layer 'curve', inside a frame with a title and a
dimension line on layers of their own. orbilla does not read it as it is;
`orbilla-dxf prepara` makes it an input (docs/guide.md, "From a current
CAD drawing"), and rilievo.risposte answers the dialogue for that input.

Needs ezdxf (python3-ezdxf). Run from this folder: python3 make_rilievo.py.
Fixed seed: the points come out the same every time (the header's time
stamps do not)."""
import random
import sys

import ezdxf

sys.dont_write_bytecode = True  # no cache beside the shipped examples
from make_examples import sample  # noqa: E402


def main():
    rng = random.Random(20261219)
    doc = ezdxf.new("R2018")
    for name, colour in (("curve", 5), ("cornice", 8), ("quote", 3)):
        doc.layers.add(name, color=colour)
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (260, 0), (260, 180), (0, 180)], close=True, dxfattribs={"layer": "cornice"})
    msp.add_text("rilievo", dxfattribs={"layer": "cornice", "insert": (10, 170), "height": 5})
    msp.add_line((50, 8), (190, 8), dxfattribs={"layer": "quote"})
    msp.add_lwpolyline(sample(50.0, 40, 0.05, rng), close=True, dxfattribs={"layer": "curve"})
    arc = sample(70.0, 45, 0.05, rng, start=-1.5, span=5.0)
    msp.add_spline(fit_points=[(x, y, 0.0) for x, y in arc], dxfattribs={"layer": "curve"})
    doc.saveas("rilievo.dxf")
    with open("rilievo.risposte", "w") as f:
        f.write("curve.dxf\n118\n87\n20\n25\n48\n72\n")


if __name__ == "__main__":
    main()
