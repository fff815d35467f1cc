"""orbilla's own drawing and coefficient file are taken as its run's at
survey scale, and an edit of a point a unit beyond what the rounding
allows is not.

orbilla prints each point twice from one 80-bit value: with 6 decimals in
the report's table and with 11 in the drawing. Near 1e6 a double holds
only about 10 decimals, so the two printings read back may differ by a
little more than half a unit of the 6th decimal; and a coordinate that is
exactly a tie at the 6th (or 11th) decimal is printed a full half-unit
away. The runs here are real; the ties are made exact in the input, as
k/128 (a tie at 6 decimals) and k/4096 (at 11) for an odd k."""
import dataclasses
import functools
import os
from decimal import Decimal

import pytest

from survey_runs import family_points, fitted_run
from orbilla_dxf.readers.coefficient_file import read_start_values
from orbilla_dxf.readers.drawing_check import check_drawing, first_disagreement, read_drawn_run
from orbilla_dxf.readers.printed_rounding import half_unit
from orbilla_dxf.readers.report import read_report
from orbilla_dxf.readers.report_check import check_report

SURVEY_OFFSETS = [5e6, 1e8]
TIE_OFFSETS = [0.0, 5e6, 1e8]


@pytest.fixture(scope="module")
def runs(orbilla, tmp_path_factory):
    @functools.cache
    def made(name, offset):
        folder = str(tmp_path_factory.mktemp(f"{name}{offset:g}"))
        if name == "survey":
            curves = family_points(1500, offset=offset, seed=int(offset) % 97)
        else:
            curves = [[(tie(x, 7), tie(y, 12)) for x, y in pts] for pts in family_points(40, offset=offset)]
        return fitted_run(orbilla, folder, curves, offset=offset)
    return made


def tie(value, bits):
    """The odd multiple of 2**-bits nearest `value`, as its exact decimal
    text: a tie at bits - 1 decimals."""
    k = round(value * 2 ** bits)
    k += 1 - k % 2
    return str(Decimal(k) / Decimal(2 ** bits))


def beyond_half_units(drawing, rep):
    """The points whose two printings read back lie further apart than
    their two half-units alone: only a double's own error admits them."""
    drawn = read_drawn_run(drawing).points
    rows = [p for table in rep.points for p in table]
    return sum(1 for (_, x, y), p in zip(drawn, rows)
               for mine, theirs in ((x, float(p.x)), (y, float(p.y)))
               if abs(mine - theirs) > half_unit(theirs, 6) + half_unit(mine, 11))


@pytest.mark.parametrize("offset", SURVEY_OFFSETS, ids=lambda o: f"at {o:g}")
def test_a_survey_runs_own_files_are_its_own(runs, offset):
    """Two curves of 1,500 points each, coordinates at full double precision."""
    report = runs("survey", offset)
    drawing = os.path.join(os.path.dirname(report), "orbilla.dxf")
    rep = read_report(report)
    assert sum(rep.npt) == 3000
    # The run must hold the case at stake, or it shows nothing.
    assert beyond_half_units(drawing, rep) > 0
    check_report(report, rep)
    check_drawing(drawing, report, rep)


@pytest.mark.parametrize("offset", TIE_OFFSETS, ids=lambda o: f"at {o:g}")
def test_a_runs_own_files_with_ties_are_its_own(runs, offset):
    report = runs("ties", offset)
    rep = read_report(report)
    # Every X of the table is printed half a unit from its value.
    assert all(abs(Decimal(p.x) % Decimal("0.000001")) == 0 for table in rep.points for p in table)
    check_report(report, rep)
    check_drawing(os.path.join(os.path.dirname(report), "orbilla.dxf"), report, rep)


def moved_row(rep, j, x):
    """The report `rep` with curve 1's point j at X `x` (a text)."""
    table = list(rep.points[0])
    table[j - 1] = dataclasses.replace(table[j - 1], x=x)
    return dataclasses.replace(rep, points=[table] + rep.points[1:])


# Which printing is edited, how far from the other one's side of the tie
# (a unit of its last decimal away from the value, or to the other
# rounding of the tie), whether it is refused, and at what offset.
EDITS = [
    ("report", "away", True, 0.0),
    ("report", "away", True, 5e6),
    ("report", "away", True, 1e8),
    ("report", "toward", False, 0.0),
    ("report", "toward", False, 5e6),
    ("report", "toward", False, 1e8),
    # Near the origin a double tells 1e-11; near 1e6 it cannot, and the
    # edit would not show in any printing a user reads.
    ("drawing", "away", True, 0.0),
    ("drawing", "toward", False, 0.0),
]


@pytest.mark.parametrize("printing, direction, refused, offset", EDITS,
                         ids=[f"{e[0]} {e[1]} at {e[3]:g}" for e in EDITS])
def test_an_edit_beyond_a_tie_is_refused(runs, printing, direction, refused, offset):
    report = runs("ties", offset)
    rep = read_report(report)
    drawn = read_drawn_run(os.path.join(os.path.dirname(report), "orbilla.dxf"))
    j = 3
    row = rep.points[0][j - 1]
    with open(os.path.join(os.path.dirname(report), "curve.dxf")) as f:
        lines = f.read().split("\n")
    # The point's exact X in the input: the 10 after the j-th VERTEX.
    vertices = [i for i, line in enumerate(lines) if line.strip() == "VERTEX"]
    exact = Decimal(lines[vertices[j - 1] + 4].strip())
    printed = Decimal(row.x)
    assert abs(exact - printed) == Decimal("0.0000005")
    side = 1 if exact > printed else -1   # where the value lies from the report's digits
    if printing == "report":
        unit = Decimal("0.000001")
        x = printed - side * unit if direction == "away" else printed + side * unit
        what = first_disagreement(drawn, moved_row(rep, j, str(x)))
    else:
        unit = Decimal("0.00000000001")
        x = exact + side * unit if direction == "away" else exact - side * unit
        layer, _, y = drawn.points[j - 1]
        drawn.points[j - 1] = (layer, float(x), y)
        what = first_disagreement(drawn, rep)
    if refused:
        assert what is not None and what.startswith(f"il punto {j} della curva 1 e' ("), what
    else:
        assert what is None, what


def test_a_runs_own_coefficient_file_is_its_own(orbilla, scratch):
    """orbilla writes each starting value with 9 decimals into orbilla.coe
    and with 5 into the report, each rounded from its 80-bit value. Typed
    as 31.500005, 26.000005 and 70.000005, the 80-bit values lie below the
    tie and the doubles above (worked out with exact fractions), so that a
    double printed again rounds the other way."""
    start = ["121.2", "84.2", "26.000005", "31.500005", "50", "70.000005"]
    report = fitted_run(orbilla, scratch, family_points(20), start=start)
    rep = read_report(report)
    assert [rep.start["rotation_deg_cw"], rep.start["c"], rep.start["a"][1]] == [26.0, 31.5, 70.0]
    assert f"{26.000005:.5f}" == "26.00001"   # the case at stake
    got = read_start_values(os.path.join(scratch, "orbilla.coe"), rep)
    assert got == {"cx": 121.2, "cy": 84.2, "rotation_deg_cw": 26.000005, "c": 31.500005, "a": [50.0, 70.000005],
                   "source": "orbilla.coe"}
