#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Seeds are small inputs that reach each branch of a reader: the fuzzer starts
from them. Inputs that once showed a fault are kept beside them under names
beginning with "regress-"; this script leaves those alone. Run it again
after changing a seed; it only (re)writes files beginning with "seed-".
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def dxf(polylines, eol="\r\n", header=True, tail=True):
    """A DXF drawing with one POLYLINE per list of (x, y) vertices."""
    lines = []
    if header:
        lines += ["  0", "SECTION", "  2", "HEADER", "  0", "ENDSEC"]
    lines += ["  0", "SECTION", "  2", "ENTITIES"]
    for vertices in polylines:
        lines += ["  0", "POLYLINE", "  8", "curve", " 66", "     1"]
        for x, y in vertices:
            lines += ["  0", "VERTEX", "  8", "curve", " 10", repr(x), " 20", repr(y), " 30", "0.0"]
        lines += ["  0", "SEQEND"]
    if tail:
        lines += ["  0", "ENDSEC", "  0", "EOF"]
    return (eol.join(lines) + eol).encode()


def longdouble(value):
    """The 10 bytes of an x87 extended real, built from a Python float."""
    if value == 0:
        return bytes(9) + (b"\x80" if str(value).startswith("-") else b"\x00")
    bits = struct.unpack("<Q", struct.pack("<d", value))[0]
    sign = bits >> 63
    exponent = (bits >> 52) & 0x7FF
    fraction = bits & ((1 << 52) - 1)
    mantissa = (1 << 63) | (fraction << 11)
    return struct.pack("<QH", mantissa, (sign << 15) | (exponent - 1023 + 16383))


def seeds():
    two = [[(1.5, 2.5), (3.0, -4.0), (5.25, 6.0)], [(10.0, 0.0), (0.0, 5.0)]]
    vertex = "  0\r\nVERTEX\r\n 10\r\n1.0\r\n 20\r\n"
    yield "readdxf", "two-curves-crlf", dxf(two)
    yield "readdxf", "two-curves-lf", dxf(two, "\n")
    yield "readdxf", "two-curves-cr", dxf(two, "\r")
    yield "readdxf", "no-seqend-at-end", dxf(two, tail=False)[: -len(b"  0\r\nSEQEND\r\n")]
    yield "readdxf", "cut-inside-vertex", b"  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nPOLYLINE\r\n" + vertex.encode()
    yield "readdxf", "no-entities", b"  0\r\nSECTION\r\n  2\r\nHEADER\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n"
    yield "readdxf", "lwpolyline", b"  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLWPOLYLINE\r\n 90\r\n2\r\n 10\r\n1\r\n 20\r\n2\r\n  0\r\nENDSEC\r\n"
    yield "readdxf", "code10-unpadded", b"ENTITIES\r\nPOLYLINE\r\nVERTEX\r\n10\r\n1\r\n20\r\n2\r\nVERTEX\r\n 10\r\n3\r\n 20\r\n4\r\nSEQEND\r\n"
    yield "readdxf", "bad-x", b"ENTITIES\r\nPOLYLINE\r\nVERTEX\r\n 10\r\n1,5\r\n 20\r\n2\r\nSEQEND\r\n"
    yield "readdxf", "ctrlz-midway", dxf(two)[:200] + b"\x1a" + dxf(two)[200:]
    yield "readdxf", "31-polylines", b"ENTITIES\r\n" + b"POLYLINE\r\nSEQEND\r\n" * 31
    # The shortest vertex lines, LF alone, so that 2001 vertices stay small.
    yield "readdxf", "2001-vertices", b"ENTITIES\nPOLYLINE\n" + b"VERTEX\n 10\n1\n\n2\n" * 2001 + b"SEQEND\n"

    yield "readpts", "three-points", b"3\r\n1 2\r\n3 4\r\n5 6\r\n"
    yield "readpts", "remark-columns", b"2 punti di prova\r\n1.5E+02 -2 7\r\n.5\r\n-0.25 etichetta\r\n"
    yield "readpts", "negative-count", b"-4\r\n1 2\r\n"
    yield "readpts", "short-list", b"5\r\n1 2\r\n"
    yield "readpts", "lf-only", b"2\n1 2\n3 4\n"
    yield "readpts", "comma", b"1\r\n1,5 2\r\n"
    yield "readpts", "word-count", b"venti\r\n1 2\r\n"
    yield "readpts", "ctrlz", b"3\r\n1 2\r\n3 4\x1a\r\n5 6\r\n"
    yield "readpts", "2001-count", b"2001\r\n"
    yield "readpts", "huge-exponent", b"1\r\n1e5000 2\r\n"

    yield "readcoef", "written", b"punti.dat\r\n5\r\n  30.000000000\r\n 120.000000000\r\n  85.000000000\r\n  25.000000000\r\n  60.000000000\r\n"
    yield "readcoef", "remarks", b"curve.dxf\r\n2 valori\r\n1.5 distanza\r\n-3 centro\r\n"
    yield "readcoef", "empty-name", b"\r\n1\r\n7\r\n"
    yield "readcoef", "short", b"x.dat\r\n4\r\n1\r\n"
    yield "readcoef", "101-values", b"x.dat\r\n101\r\n" + b"1\r\n" * 3
    yield "readcoef", "negative-count", b"x.dat\r\n-1\r\n"

    yield "dialogue", "plain-list", b"punti.dat\r\n0.1\r\n-0.1\r\n2\r\n8\r\n10\r\n"
    yield "dialogue", "dxf", b"curve.dxf\n1\n2\n3\n4\n5\n6\n"
    yield "dialogue", "coefficients", b"ripresa.coe\r\n"
    yield "dialogue", "no-points", b"vuoto.dat\r\n"
    yield "dialogue", "empty-lines", b"punti.dat\r\n\r\n\r\n  1e2 resto\r\n\r\n.5\r\n-7\r\n3\r\n9\r\n"
    yield "dialogue", "comma", b"punti.dat\r\n12,5\r\n"
    yield "dialogue", "missing", b"manca.dat\r\n"
    yield "dialogue", "eof-at-prompt", b"punti.dat\r\n1\r\n"

    yield "numread", "reals", b"\x00 1 -2.5 +.5 3. 1e2 -4E-3 12,5"
    yield "numread", "wholes", b"\x01 7 -8 +9 2147483648 x"
    yield "numread", "mixed", b"\x02\x00\x01\x02\x03 1.5 riga\r\n2\r3\n\x1a 4"

    for value, width, decimals in [(0.0, 12, 4), (-0.0, 0, 3), (1.5, 14, 9), (-3.5, 12, 4), (1e36, 14, 9),
                                   (9.999999999999999e35, 16, 11), (-1e-30, 16, 11), (123456789.123456789, 0, 20),
                                   (1.7976931348623157e308, 12, 5), (2.2250738585072014e-308, 14, 9), (0.5, 0, 0), (-0.004, 12, 2)]:
        yield "numwrite", f"{value!r}-{width}-{decimals}", longdouble(value) + bytes([width, decimals])


def main():
    count = 0
    for target, name, data in seeds():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)
        count += 1
    print(f"{count} seeds written", file=sys.stderr)


if __name__ == "__main__":
    main()
