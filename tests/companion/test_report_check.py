"""A report is checked before it is trusted: each kind of edit of a real
report of orbilla is refused naming the first line that disagrees, and the
reports of real runs at every size pass as they are.

The edits are made on the two-curve example's report; the reference for
each expected line is the report's own layout (final values from line 116,
the first table from line 128), read off the report by hand."""
import os
from concurrent.futures import ThreadPoolExecutor
from types import SimpleNamespace

import pytest

from survey_runs import family_points, fitted_run
from orbilla_dxf.core.fault import Fault
from orbilla_dxf.readers.drawing_check import check_drawing
from orbilla_dxf.readers.report import Report, ResidualRow, read_report
from orbilla_dxf.readers.printed_rounding import half_unit
from orbilla_dxf.readers.report_check import check_classes, check_report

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
    # Residual 0.092266166 against the RMS 0.046133877: between one and two times it.
    ("class mark taken away", "-0.092266166  *\r\n", "-0.092266166\r\n", 130,
     "il punto 1 della curva 1 non e' segnato, ma il suo scarto -0.092266166 supera lo scarto quadratico medio "
     "0.046133877"),
    ("class mark moved to the row above", " 28    84.316600    62.341000    0.001863630\r\n"
     " 29    90.029100    57.094200   -0.102976676  **\r\n", " 28    84.316600    62.341000    0.001863630  **\r\n"
     " 29    90.029100    57.094200   -0.102976676\r\n", 157,
     "il punto 28 della curva 1 e' segnato '**', ma il suo scarto 0.001863630 non supera il doppio dello scarto "
     "quadratico medio 0.046133877"),
    ("far marked middle", "-0.102976676  **", "-0.102976676  *", 158,
     "il punto 29 della curva 1 e' segnato '*', ma il suo scarto -0.102976676 non e' tra una e due volte"),
    ("negated focal distance", "Distanza fuoco centro   30.005784718", "Distanza fuoco centro  -30.005784718", 119,
     "la distanza fuoco centro e' -30.005784718, ma orbilla scrive questo valore senza segno"),
    ("negated semi-major axis", "Semiasse maggiore   2   70.010083781", "Semiasse maggiore   2  -70.010083781", 125,
     "il semiasse maggiore della curva 2 e' -70.010083781, ma orbilla scrive questo valore senza segno"),
    ("negated RMS of a curve", "SQM curva    0.045006242", "SQM curva   -0.045006242", 170,
     "lo scarto della curva 1 e' -0.045006242, ma"),
    ("point echo moved", "   1  X     165.2423  Y      63.9333", "   1  X     165.2433  Y      63.9333", 10,
     "il punto 1 della curva 1 e' stato letto come (165.2433, 63.9333), ma nella tabella e' (165.242300, 63.933300)"),
    ("point echo with other decimals", "   1  X     165.2423", "   1  X      165.242", 10,
     "ci vorrebbe il punto 1 della curva 1 come orbilla lo ha letto"),
    ("point echo of another curve", "\r\nCurva  2\r\n", "\r\nCurva  3\r\n", 51,
     "ci vorrebbe il titolo della curva 2 tra i punti letti"),
    ("start echo with other decimals", "Coordinata approssimata X centro      118.00000",
     "Coordinata approssimata X centro        118.0", 109,
     "il valore di partenza '118.0' non e' scritto come lo scrive orbilla"),
    ("input named as a result", "File ingresso ../examples/duecurve.dxf", "File ingresso orbilla.dxf", 4,
     "il file d'ingresso e' 'orbilla.dxf', che orbilla scrive come risultato e non legge mai come ingresso"),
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


# Real runs in units from 1e-300 to 1e300: a report orbilla wrote, and
# its drawing, are never refused for their rounding, nor for a square
# beyond a double (from about 1e154 on) or below it. From about 1e2 on
# orbilla's search runs to its 1000 blocks, some seconds a run: the runs
# are made side by side, the long ones first. (Below about 1e-5 orbilla's
# start offset swamps the family, and the tables print every coordinate
# as 0.000000, but the report is still the run's.)
UNITS = [1e160, 1e300, 1e-300, 1e-200, 1e-100, 1e-3, 1.0, 1e4]


@pytest.fixture(scope="module")
def scaled_runs(orbilla, tmp_path_factory):
    def made(unit):
        folder = str(tmp_path_factory.mktemp(f"unit{unit:g}"))
        return fitted_run(orbilla, folder, family_points(12, unit=unit), unit=unit)
    with ThreadPoolExecutor(max_workers=3) as pool:
        return dict(zip(UNITS, pool.map(made, UNITS)))


@pytest.mark.parametrize("unit", UNITS, ids=lambda u: f"unit {u:g}")
def test_reports_of_real_runs_pass_at_every_size(scaled_runs, unit):
    report = scaled_runs[unit]
    rep = read_report(report)
    assert rep.npt == [12, 12]
    check_report(report, rep)
    check_drawing(os.path.join(os.path.dirname(report), "orbilla.dxf"), report, rep)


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


# A point's mark at its class's boundaries, against the example's RMS of
# 0.046133877 (twice it 0.092267754): a residual printed as the RMS may be
# either side of it in orbilla's 80-bit values, so either class beside the
# boundary is orbilla's; one printed a unit further than half a unit each
# allows is not. Worked by hand: near needs |r| <= RMS, far |r| > 2 RMS.
BOUNDARIES = [
    ("0.046133877", "near", True), ("-0.046133877", "middle", True), ("0.046133877", "far", False),
    ("0.046133878", "near", True), ("0.046133879", "near", False),
    ("0.092267754", "middle", True), ("0.092267754", "far", True), ("-0.092267754", "near", False),
    ("0.092267753", "far", True), ("-0.092267752", "far", False), ("0.092267755", "middle", True),
    ("0.092267756", "middle", False),
]


@pytest.mark.parametrize("residual, mark, taken", BOUNDARIES, ids=[f"{b[0]} {b[1]}" for b in BOUNDARIES])
def test_a_mark_at_its_boundary_is_taken_beyond_it_refused(residual, mark, taken):
    row = ResidualRow(1, "0.000000", "0.000000", residual, mark)
    rep = Report("c.dxf", [1], {}, 0.046133877, {}, [], [], [[row]], [abs(float(residual))])
    found = list(check_classes(rep, SimpleNamespace(rows=[[130]])))
    assert found == [] if taken else [line for line, _ in found] == [130], found
