#!/usr/bin/env python3
"""Writes the shipped example inputs: points sampled from known confocal
ellipses with a little Gaussian noise, and the answers to the dialogue.

Run from this folder: python3 make_examples.py. Fixed seeds, so the files
come out the same every time."""
import math
import random

# The family the examples are drawn from: centre, rotation (degrees,
# clockwise positive), centre-to-focus distance, semi-major axes.
CX, CY, ROT, FOCUS = 120.0, 85.0, 25.0, 30.0


def sample(a, n, noise, rng, start=0.0, span=2 * math.pi):
    b = math.sqrt(a * a - FOCUS * FOCUS)
    th = math.radians(ROT)
    pts = []
    for i in range(n):
        t = start + span * i / n
        p, q = a * math.cos(t), b * math.sin(t)
        # frame (p, q) to drawing: the centre plus (p, q) turned clockwise
        x = CX + p * math.cos(th) + q * math.sin(th)
        y = CY - p * math.sin(th) + q * math.cos(th)
        pts.append((x + rng.gauss(0, noise), y + rng.gauss(0, noise)))
    return pts


def dxf(curves):
    out = []
    for pts in curves:
        out += ["  0", "POLYLINE", "  8", "curve", " 66", "     1", " 10", "0.0", " 20", "0.0", " 30", "0.0"]
        for x, y in pts:
            out += ["  0", "VERTEX", "  8", "curve", " 10", f"{x:.4f}", " 20", f"{y:.4f}", " 30", "0.0"]
        out += ["  0", "SEQEND"]
    out += ["  0", "ENDSEC", "  0", "EOF"]
    head = ["  0", "SECTION", "  2", "HEADER", "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES"]
    return "\r\n".join(head + out) + "\r\n"


def write(name, text):
    with open(name, "w", newline="") as f:
        f.write(text)


def main():
    rng = random.Random(20261218)
    inner = sample(50.0, 40, 0.05, rng)
    outer = sample(70.0, 55, 0.05, rng)
    write("duecurve.dxf", dxf([inner, outer]))
    write("duecurve.risposte", "../examples/duecurve.dxf\n118\n87\n20\n25\n48\n72\n")

    arc = sample(60.0, 20, 0.02, rng, start=-1.0, span=4.0)
    write("unacurva.dat", f"{len(arc)} punti di un arco\r\n" + "".join(f"{x:.4f} {y:.4f}\r\n" for x, y in arc))
    write("unacurva.risposte", "../examples/unacurva.dat\n118\n86\n22\n28\n59\n")

    # A re-run from a coefficient file: the parameters of the first example,
    # with the points of the DXF file it names.
    write("ripresa.coe", "../examples/duecurve.dxf\r\n6\r\n  25.000000000\r\n 118.000000000\r\n"
          "  87.000000000\r\n  20.000000000\r\n  48.000000000\r\n  72.000000000\r\n")
    write("ripresa.risposte", "../examples/ripresa.coe\n")


if __name__ == "__main__":
    main()
