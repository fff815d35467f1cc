"""A report is checked before it is trusted: each kind of edit of a real
report of orbilla is refused naming the first line that disagrees, and the
reports of real runs at every size pass as they are.

The edits are made on the two-curve example's report; the reference for
each expected line is the report's own layout (final values from line 116,
the first table from line 128), read off the report by hand."""
import math
import os

import pytest

from ellipse_model import onellipse
from runs import run
from orbilla_dxf.core.fault import Fault
from orbilla_dxf.readers.report import read_report
from orbilla_dxf.readers.printed_rounding import half_unit
from orbilla_dxf.readers.report_check import check_report

# (what is edited, text in the report, its replacement, the line named, a fragment of the refusal)
EDITS = [
    ("focal distance", "Distanza fuoco centro   30.005784718", "Distanza fuoco centro   35.005784718", 124,
     "il semiasse minore della curva 1 e' 39.996041004, ma dal semiasse maggiore e dalla distanza dal fuoco "
     "viene 35.701896993"),
    ("centre X by 1e-5", "Delta X                119.996741514", "Delta X                119.996751514", 130,
     "lo scarto del punto 1 della curva 1 e' -0.092266166"),
    ("rotation by 1e-4 degrees", "Rotazione in gradi      25.008826661", "Rotazione in gradi      25.008926661",
     131, "lo scarto del punto 2 della curva 1"),
    ("semi-major axis", "Semiasse maggiore   2   70.010083781", "Semiasse maggiore   2   70.010093781", 126,
     "il semiasse minore della curva 2"),
    ("negative semi-minor axis", "Semiasse minore     1   39.996041004", "Semiasse minore     1  -39.996041004",
     124, "il semiasse minore della curva 1 e' -39.996041004"),
    ("RMS", "Scarto quadratico medio  0.046133877", "Scarto quadratico medio  0.046143877", 117,
     "lo scarto quadratico medio e' 0.046143877, ma dagli scarti dei punti viene 0.046133877"),
    ("RMS of a curve", "SQM curva    0.045006242", "SQM curva    0.045006342", 170,
     "lo scarto della curva 1 e' 0.045006342"),
    ("a point moved", "  2   167.400500    69.813400", "  2   167.400600    69.813400", 131,
     "lo scarto del punto 2 della curva 1 e' -0.001883116, ma dai valori finali e dal punto viene"),
    ("text after the last table", "SQM curva    0.046936963\r\n\r\n", "SQM curva    0.046936963\r\n\r\naltro\r\n",
     231, "dopo l'ultima tabella c'e' altro testo"),
]


@pytest.fixture(scope="module")
def report(example_run):
    return os.path.join(example_run, "orbilla.txt")


def test_the_example_report_passes(report):
    check_report(report, read_report(report))


@pytest.mark.parametrize("old, new, line, fragment", [e[1:] for e in EDITS], ids=[e[0] for e in EDITS])
def test_an_edited_report_is_refused_at_its_first_wrong_line(report, scratch, old, new, line, fragment):
    with open(report, "rb") as f:
        text = f.read().decode("latin-1")
    assert old in text
    edited = os.path.join(scratch, "orbilla.txt")
    with open(edited, "wb") as f:
        f.write(text.replace(old, new, 1).encode("latin-1"))
    with pytest.raises(Fault) as refused:
        check_report(edited, read_report(edited))
    message = str(refused.value)
    assert message.startswith(f"'{edited}', riga {line}: {fragment}"), message
    assert message.endswith("il rapporto e' stato modificato o non e' di una sola corsa, e non viene usato")


# Real runs at sizes from 1e-3 to 1e4: a report orbilla wrote is never
# refused for its rounding. (Far larger units make orbilla's search run to
# its 1000 blocks; the rounding there is checked below.)
@pytest.mark.parametrize("unit", [1e-3, 1.0, 1e4], ids=lambda u: f"unit {u:g}")
def test_reports_of_real_runs_pass_at_every_size(orbilla, scratch, unit):
    c, cx, cy, deg = 30 * unit, 120 * unit, 85 * unit, 25.0
    curves = []
    for a, n in ((50 * unit, 25), (70 * unit, 30)):
        b = math.sqrt(a * a - c * c)
        # A little noise, so that residuals are not all 0.
        curves.append([onellipse(cx, cy, math.radians(deg), a, b, 0.2 + 2 * math.pi * i / n) for i in range(n)])
        curves[-1] = [(x + 0.01 * unit * math.sin(7 * i), y) for i, (x, y) in enumerate(curves[-1])]
    lines = ["  0", "SECTION", "  2", "ENTITIES"]
    for pts in curves:
        lines += ["  0", "POLYLINE", "  8", "0", " 66", "1"]
        for x, y in pts:
            lines += ["  0", "VERTEX", "  8", "0", " 10", repr(x), " 20", repr(y)]
        lines += ["  0", "SEQEND"]
    lines += ["  0", "ENDSEC", "  0", "EOF"]
    with open(os.path.join(scratch, "c.dxf"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    answers = [repr(v) for v in (cx * 1.01, cy * 0.99, deg + 1, c * 1.05, 50 * unit, 70 * unit)]
    r = run(orbilla, scratch, ["c.dxf", *answers])
    assert r.rc == 0, r.errtext
    report = os.path.join(scratch, "orbilla.txt")
    check_report(report, read_report(report))


# How far orbilla's printed value may lie from the one it computed, worked
# by hand from its formats: 9 decimals, 18 significant digits, and from
# 1e36 a mantissa of 9 decimals.
@pytest.mark.parametrize("value, half", [
    (30.005784718, 0.5e-9),
    (123456789012.123456789, 1.23456789012e11 * 1e-17),
    (1.234567890e40, 0.5e31),
    (-9.999999999e160, 0.5e151),
], ids=["9 decimals", "18 digits", "exponent", "negative exponent"])
def test_the_tolerance_is_half_the_last_printed_digit(value, half):
    assert half_unit(value, 9) == pytest.approx(half, rel=1e-12)
