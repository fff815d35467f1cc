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
from orbilla_dxf.readers.report_echo_check import check_point_echo, echo_lines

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
            # X ties at 6 decimals in curve 1, at 4 in curve 2.
            first, second = family_points(40, offset=offset)
            curves = [[(tie(x, 7), tie(y, 12)) for x, y in first], [(tie(x, 5), tie(y, 7)) for x, y in second]]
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
    check_report(report, rep)
    check_drawing(os.path.join(os.path.dirname(report), "orbilla.dxf"), report, rep)


def moved_row(rep, j, x):
    """The report `rep` with curve 1's point j at X `x` (a text)."""
    table = list(rep.points[0])
    table[j - 1] = dataclasses.replace(table[j - 1], x=x)
    return dataclasses.replace(rep, points=[table] + rep.points[1:])


def input_x(folder, k, j):
    """The exact X, as written in the input, of point j of curve k (40
    points each): the 10 after its VERTEX."""
    with open(os.path.join(folder, "curve.dxf")) as f:
        lines = f.read().split("\n")
    vertices = [i for i, line in enumerate(lines) if line.strip() == "VERTEX"]
    return Decimal(lines[vertices[40 * (k - 1) + j - 1] + 4].strip())


# Each printing of a tie: the curve whose X are ties there (curve 1 at 6
# decimals, curve 2 at 4), the decimals, and the printed X of point j.
def report_x(folder, rep, drawn, j):
    return Decimal(rep.points[0][j - 1].x)


def echo_x(folder, rep, drawn, j):
    return Decimal(echo_row(folder, j)[1].split()[2])


def echo_row(folder, j):
    """The line number and text of curve 2's point j in the report's echo."""
    with open(os.path.join(folder, "orbilla.txt"), newline="") as f:
        lines = f.read().split("\r\n")
    _, rows, _ = echo_lines([40, 40])
    return rows[1][j - 1], lines[rows[1][j - 1] - 1]


def edited_report(folder, rep, drawn, j, x):
    return first_disagreement(drawn, moved_row(rep, j, str(x)))


def edited_drawing(folder, rep, drawn, j, x):
    layer, _, y = drawn.points[j - 1]
    drawn.points[j - 1] = (layer, float(x), y)
    return first_disagreement(drawn, rep)


def edited_echo(folder, rep, drawn, j, x):
    with open(os.path.join(folder, "orbilla.txt"), newline="") as f:
        lines = f.read().split("\r\n")
    line, text = echo_row(folder, j)
    old = text.split()[2]
    lines[line - 1] = text.replace(old, str(x).rjust(len(old)))
    found = list(check_point_echo(rep, lines))
    return found[0][1] if found else None


PRINTINGS = {"report": (1, 6, report_x, edited_report, "il punto 3 della curva 1 e' ("),
             "drawing": (1, 11, report_x, edited_drawing, "il punto 3 della curva 1 e' ("),
             "echo": (2, 4, echo_x, edited_echo, "il punto 3 della curva 2 e' stato letto come (")}

# Which printing is edited, how far from the value's side of the tie (a
# unit of its last decimal further away, or to the other rounding of the
# tie), whether it is refused, and at what offset. The drawing is edited
# from the value itself, which it holds exactly, away from or toward the
# report's rounding of it.
EDITS = [(printing, direction, direction == "away", offset)
         for printing in ("report", "echo") for direction in ("away", "toward") for offset in TIE_OFFSETS] + [
    # Near the origin a double tells 1e-11; near 1e6 it cannot, and the
    # edit would not show in any printing a user reads.
    ("drawing", "away", True, 0.0),
    ("drawing", "toward", False, 0.0),
]


@pytest.mark.parametrize("printing, direction, refused, offset", EDITS,
                         ids=[f"{e[0]} {e[1]} at {e[3]:g}" for e in EDITS])
def test_an_edit_beyond_a_tie_is_refused(runs, printing, direction, refused, offset):
    folder = os.path.dirname(runs("ties", offset))
    rep = read_report(os.path.join(folder, "orbilla.txt"))
    drawn = read_drawn_run(os.path.join(folder, "orbilla.dxf"))
    k, decimals, printed_x, edited, refusal = PRINTINGS[printing]
    j = 3
    exact, printed = input_x(folder, k, j), printed_x(folder, rep, drawn, j)
    # The tie: half a unit of the printing's (or, for the drawing, the
    # report's) last decimal away from the value.
    tie_decimals = 6 if printing == "drawing" else decimals
    assert abs(exact - printed) == Decimal(5).scaleb(-tie_decimals - 1)
    side = 1 if exact > printed else -1   # where the value lies from its rounding
    unit = Decimal(1).scaleb(-decimals)
    if printing == "drawing":
        x = exact + side * unit if direction == "away" else exact - side * unit
    else:
        x = printed - side * unit if direction == "away" else printed + side * unit
    what = edited(folder, rep, drawn, j, x)
    if refused:
        assert what is not None and what.startswith(refusal), what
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
