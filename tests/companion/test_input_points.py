"""The input a report names is read back only when it can hold the report's
points: a drawing with another count of POLYLINEs or VERTEXes, a plain list
announcing another count, or a file larger than a drawing of those points
could be, is never parsed, and the scan that tells costs one pass over the
bytes in memory that does not grow with the file. The files are the ones
prepara writes (its writer), the report a two-curve one of 25 and 30 points
whose rows are the points to six decimals, as orbilla prints them."""
import math
import os
import time
import tracemalloc

import numpy as np
import pytest

from orbilla_dxf.readers import input_points as module
from orbilla_dxf.readers.curve import Curve
from orbilla_dxf.readers.input_points import input_points
from orbilla_dxf.readers.input_scan import largest_input
from orbilla_dxf.readers.report import Report, ResidualRow
from orbilla_dxf.writers.orbilla_input import drawing_text, point_list_text


def ellipse_points(a, n):
    b = math.sqrt(a * a - 900.0)
    return [(120.0 + a * math.cos(0.3 + 2 * math.pi * i / n) + 1e-7 * i, 85.0 + b * math.sin(0.3 + 2 * math.pi * i / n))
            for i in range(n)]


CURVES = [ellipse_points(50.0, 25), ellipse_points(70.0, 30)]


def report(name, curves):
    rows = [[ResidualRow(i + 1, f"{x:.6f}", f"{y:.6f}", "0.000000", "near") for i, (x, y) in enumerate(pts)]
            for pts in curves]
    return Report(input_name=name, npt=[len(p) for p in curves], start={}, rms=0.0, shared={}, a=[], b=[],
                  points=rows, curve_rms=[])


def drawing(curves, before=""):
    text = drawing_text([Curve("POLYLINE", "0", pts) for pts in curves])
    # Whatever a CAD program puts before the entities (here a comment of
    # `before`), which the count does not look at.
    return ("999\r\n" + before + "\r\n" if before else "") + text


def plain_list(pts, count=None):
    text = point_list_text(Curve("lista", None, pts), "prova")
    return text if count is None else f"{count}" + text[text.index(" "):]


# name, file content, the curves the report holds, whether the file is used
CASES = [
    ("matching drawing", "corsa.dxf", drawing(CURVES), CURVES, True),
    ("wrong vertex count", "corsa.dxf", drawing([CURVES[0], CURVES[1][:-1]]), CURVES, False),
    # The same 55 vertices as three curves.
    ("wrong curve count", "corsa.dxf", drawing([CURVES[0], CURVES[1][:15], CURVES[1][15:]]), CURVES, False),
    ("oversize", "corsa.dxf", drawing(CURVES, before="x" * largest_input([25, 30])), CURVES, False),
    ("matching plain list", "corsa.dat", plain_list(CURVES[1]), CURVES[1:], True),
    ("plain list with the wrong count", "corsa.dat", plain_list(CURVES[1], count=29), CURVES[1:], False),
    ("plain list for a two-curve report", "corsa.dat", plain_list(CURVES[1]), CURVES, False),
]


@pytest.fixture
def parses(monkeypatch):
    """The names the input reader was called with."""
    calls = []
    reader = module.read_orbilla_input

    def counted(path):
        calls.append(os.path.basename(path))
        return reader(path)

    monkeypatch.setattr(module, "read_orbilla_input", counted)
    return calls


@pytest.mark.parametrize("name, content, curves, used", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_the_input_is_parsed_only_when_it_can_hold_the_reports_points(scratch, parses, name, content, curves,
                                                                      used):
    with open(os.path.join(scratch, name), "w", newline="") as f:
        f.write(content)
    found = input_points(scratch, report(name, curves))
    if used:
        assert parses == [name]
        assert found is not None and len(found) == len(curves)
        for got, pts in zip(found, curves):
            assert np.array_equal(got, np.array(pts))
    else:
        assert parses == [] and found is None


def bytes_read():
    with open("/proc/self/io") as f:
        return int(next(line for line in f if line.startswith("rchar:")).split()[1])


def test_a_large_unrelated_input_costs_one_pass_in_little_memory(scratch, parses):
    """40 MB of one polyline against a report of 30 curves of 2000 points,
    within the size such a report allows: scanned, not parsed (ezdxf took
    30 s and 397 MB on it). The bounds are ten times what the scan needs."""
    curves = [[(float(k), float(i)) for i in range(2000)] for k in range(30)]
    vertex = "  0\r\nVERTEX\r\n  8\r\n0\r\n 10\r\n123456.123456789\r\n 20\r\n654321.987654321\r\n 30\r\n0.0\r\n"
    path = os.path.join(scratch, "altro.dxf")
    with open(path, "w", newline="") as f:
        f.write(drawing([])[:-len("  0\r\nENDSEC\r\n  0\r\nEOF\r\n")] + "  0\r\nPOLYLINE\r\n  8\r\n0\r\n")
        for _ in range(40):
            f.write(vertex * (40_000_000 // 40 // len(vertex)))
        f.write("  0\r\nSEQEND\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n")
    size = os.path.getsize(path)
    rep = report("altro.dxf", curves)
    assert 39_000_000 < size < largest_input(rep.npt)
    read, cpu = bytes_read(), time.process_time()
    tracemalloc.start()
    try:
        assert input_points(scratch, rep) is None
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    cpu, read = time.process_time() - cpu, bytes_read() - read
    assert parses == []
    assert peak < 32 << 20, f"{peak} bytes at the peak for a file of {size}"
    assert size <= read < size + (1 << 20), f"{read} bytes read for a file of {size}"
    assert cpu < 10.0, f"{cpu:.1f} s of processor time"
