#!/usr/bin/env python3
"""Writes sviste.dxf, the worked example of finding blunders: three curves
of one confocal family, digitised with a few mis-clicks (points moved off
their curve, listed below), on layer 'curve' together with the sheet's
frame, a closed polyline of four corners drawn on the same layer by
mistake. `orbilla-dxf adatta sviste.dxf` names the frame as no curve of
the family and lists the mis-clicks as suspects; `--scarta --scarta-curve`
fits again without them (README, "Blunders and stray curves").

The mis-clicks: curve 1 point 12, curve 2 points 7 and 31, curve 3 point
44, each moved by the offset in MISCLICKS.

Needs ezdxf (python3-ezdxf). Run from this folder: python3 make_sviste.py.
Fixed seed: the points come out the same every time."""
import random
import sys

import ezdxf

sys.dont_write_bytecode = True  # no cache beside the shipped examples
from make_examples import sample  # noqa: E402

# (curve, point from 1) -> offset (dx, dy) in drawing units.
MISCLICKS = {(1, 12): (6.0, -4.0), (2, 7): (-5.0, -7.5), (2, 31): (9.0, 3.0), (3, 44): (-3.5, 8.0)}


def main():
    rng = random.Random(20261220)
    curves = [sample(50.0, 40, 0.05, rng), sample(70.0, 55, 0.05, rng, start=-1.0, span=5.0),
              sample(90.0, 60, 0.05, rng, start=0.5, span=4.5)]
    for (k, i), (dx, dy) in MISCLICKS.items():
        x, y = curves[k - 1][i - 1]
        curves[k - 1][i - 1] = (x + dx, y + dy)
    doc = ezdxf.new("R12")
    doc.layers.add("curve", color=5)
    msp = doc.modelspace()
    for pts in curves:
        msp.add_polyline2d([(round(x, 4), round(y, 4)) for x, y in pts], dxfattribs={"layer": "curve"})
    msp.add_polyline2d([(0, 0), (297, 0), (297, 210), (0, 210)], close=True, dxfattribs={"layer": "curve"})
    doc.saveas("sviste.dxf")


if __name__ == "__main__":
    main()
