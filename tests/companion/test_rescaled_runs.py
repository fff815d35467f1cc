"""A drawing too small for orbilla's fixed start offset of 1.111e-5: prepara
and adatta scale it by a power of ten for orbilla, say so, and give back
everything the companion writes in the user's units. The same family of
survey_runs (size about 100, one point pushed 0.5 off its curve) is fitted
through adatta --scarta at scale 1 and drawn in units of 1e-9 and 1e-12,
where orbilla alone ends off the proper branch (test_units.py)."""
import csv
import json
import math
import os
from concurrent.futures import ThreadPoolExecutor

import ezdxf
import pytest

from runs import companion
from survey_runs import family_points, write_input
from orbilla_dxf.core.drawing_scale import scale_exponent, shifted
from orbilla_dxf.pictures.fit_picture import run_figure
from orbilla_dxf.readers.report import read_report
from orbilla_dxf.readers.user_units import shifted_text

# unit, then the power of ten it is scaled by: the family's span of about
# 138 units brought to between 100 and 1000.
UNITS = [(1.0, 0), (1e-9, 9), (1e-12, 12)]
BLUNDER = 5      # the point of curve 1 pushed off it


def curves(unit):
    found = family_points(40, unit=unit)
    x, y = found[0][BLUNDER]
    found[0][BLUNDER] = (x + 0.5 * unit, y)
    return found


@pytest.fixture(scope="module")
def runs(companion_command, orbilla, tmp_path_factory):
    """Per unit: its folder, adatta's completed process and the input's curves."""
    def made(unit):
        folder = str(tmp_path_factory.mktemp(f"unita{unit:g}"))
        drawn = curves(unit)
        write_input(os.path.join(folder, "rilievo.dxf"), drawn)
        p = companion(None, ["adatta", "rilievo.dxf", "--scarta", "--programma", orbilla], folder,
                      command=companion_command)
        return os.path.join(folder, "rilievo"), p, drawn
    with ThreadPoolExecutor(3) as pool:
        return dict(zip([u for u, _ in UNITS], pool.map(made, [u for u, _ in UNITS])))


def exported(folder):
    with open(os.path.join(folder, "rilievo.json"), encoding="utf-8") as f:
        return json.load(f)


def rows(folder, name):
    with open(os.path.join(folder, name), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


@pytest.mark.parametrize("unit, k", UNITS, ids=[f"unit {u:g}" for u, _ in UNITS])
def test_adatta_says_so_and_orbilla_works_in_the_scaled_units(runs, unit, k):
    folder, p, drawn = runs[unit]
    assert p.returncode == 0, p.stderr
    xs, ys = zip(*(q for c in drawn for q in c))
    span = max(max(xs) - min(xs), max(ys) - min(ys))
    said = [line for line in p.stdout.splitlines() if line.startswith("Disegno scalato")]
    with open(os.path.join(folder, "curve.dxf"), encoding="latin-1", newline="") as f:
        head = f.read().split("ENTITIES")[0]
    rep = read_report(os.path.join(folder, "orbilla.txt"))
    # orbilla's own report is of the family of about 30 in its own units.
    assert 25 < rep.shared["c"] * unit * 10.0 ** k < 35
    if not k:
        assert said == [] and "999" not in head
        return
    assert said == [f"Disegno scalato di 1e{k} per orbilla: largo {span:.3g}, lo spostamento fisso di "
                    "1.111e-05 dei valori iniziali di orbilla lo sovrasterebbe; rilievo/curve.dxf e i file di orbilla "
                    "sono nelle unita' scalate, tutto cio' che scrive orbilla-dxf torna nelle unita' dell'ingresso"], \
        p.stdout
    comment = f"999\r\norbilla-dxf: coordinate dell'ingresso per 1e{k}\r\n"
    assert comment in head
    # The round's input carries the factor too, or its outputs would not come back.
    with open(os.path.join(folder, "curve_giro2.dxf"), encoding="latin-1", newline="") as f:
        assert comment in f.read().split("ENTITIES")[0]


@pytest.mark.parametrize("unit", [u for u, k in UNITS if k], ids=lambda u: f"unit {u:g}")
def test_the_result_is_the_scale_1_one_times_the_unit(runs, unit):
    """The fits differ by what orbilla's search and the scaled digits move
    them, far inside their standard errors."""
    plain, scaled = exported(runs[1.0][0]), exported(runs[unit][0])
    assert scaled["well_determined"] and plain["well_determined"], scaled["reasons"]
    for key in ("c", "cx", "cy"):
        error = plain["standard_errors"][key]
        assert abs(scaled["shared"][key] / unit - plain["shared"][key]) < 0.1 * error, key
        assert scaled["standard_errors"][key] / unit == pytest.approx(error, rel=1e-3)
    assert abs(scaled["shared"]["rotation_deg_cw"] - plain["shared"]["rotation_deg_cw"]) < \
        0.1 * plain["standard_errors"]["rotation_deg_cw"]
    for ours, theirs, error in zip(scaled["curves"], plain["curves"], plain["standard_errors"]["a"]):
        assert abs(ours["a"] / unit - theirs["a"]) < 0.1 * error
        assert ours["rms"] / unit == pytest.approx(theirs["rms"], rel=1e-3)
    assert scaled["rms"] / unit == pytest.approx(plain["rms"], rel=1e-3)
    assert scaled["start"]["rms"] / unit == pytest.approx(plain["start"]["rms"], rel=1e-3)
    assert "scale" not in scaled["start"]
    # The console's estimate and result, in the user's units too.
    for start in ("Stima dei valori iniziali: scarto quadratico medio ", "Distanza centro fuoco "):
        told = [float(line[len(start):].split(",")[0]) for p in (runs[unit][1], runs[1.0][1])
                for line in p.stdout.splitlines() if line.startswith(start)]
        assert len(told) == 2 and told[0] / unit == pytest.approx(told[1], rel=1e-3), (start, told)


@pytest.mark.parametrize("unit, k", [uk for uk in UNITS if uk[1]], ids=lambda v: f"{v:g}")
def test_the_lists_hold_the_users_coordinates(runs, unit, k):
    """The CSV's and scartati.csv's X are the input's as the report printed
    them, to its 6 decimals in the scaled units; the point left out is the
    one pushed off, as at scale 1."""
    folder, _, drawn = runs[unit]
    points = rows(folder, "rilievo.csv")
    first = [(float(r["x"]), float(r["y"])) for r in points if r["curve"] == "1"]
    assert len(first) == 39
    kept = [p for i, p in enumerate(drawn[0]) if i != BLUNDER]
    for (x, y), (u, v) in zip(first, kept):
        assert abs(x - u) <= 0.5e-6 * 10.0 ** -k and abs(y - v) <= 0.5e-6 * 10.0 ** -k
    left, plain = rows(folder, "scartati.csv"), rows(runs[1.0][0], "scartati.csv")
    assert [(r["curve"], r["number"], r["statistic"]) for r in left] == \
        [(r["curve"], r["number"], r["statistic"]) for r in plain] == [("1", str(BLUNDER + 1), plain[0]["statistic"])]
    assert float(left[0]["x"]) == pytest.approx(float(plain[0]["x"]) * unit, rel=1e-8)


@pytest.mark.parametrize("unit", [u for u, k in UNITS if k], ids=lambda u: f"unit {u:g}")
def test_the_pictures_and_the_cad_drawing_are_in_the_users_units(runs, unit):
    folder, plain = runs[unit][0], runs[1.0][0]
    limits = [run_figure(os.path.join(f, "orbilla.dxf"), dpi=40)[1].get_xlim() for f in (folder, plain)]
    assert limits[0] == pytest.approx(tuple(v * unit for v in limits[1]), rel=1e-6)

    def points(f):
        msp = ezdxf.readfile(os.path.join(f, "rilievo_cad.dxf")).modelspace()
        return sorted((e.dxf.location.x, e.dxf.location.y) for e in msp.query("POINT"))
    ours, theirs = points(folder), points(plain)
    assert len(ours) == len(theirs) == 79
    assert all(math.isclose(a, b * unit, rel_tol=1e-6) for p, q in zip(ours, theirs) for a, b in zip(p, q))
    with open(os.path.join(folder, "rilievo.html"), encoding="utf-8") as f:
        page = f.read()
    assert rows(folder, "rilievo.csv")[0]["x"] in page


# The scale's choice: a span below a thousand times orbilla's offset
# (0.01111) is brought to between 100 and 1000, by hand.
CHOICES = [
    (1.38e-7, 0.5e-7, 9),
    (0.0111, 0.02, 4),
    (0.01111, 0.02, 0),
    (138.0, 200.0, 0),
    (0.0, 1e-9, 0),            # one point
    (1e-300, 1e-299, 302),
    (1e-10, 1e295, 0),         # scaled, a coordinate would leave the doubles
]


@pytest.mark.parametrize("span, largest, k", CHOICES, ids=[f"span {c[0]:g}" for c in CHOICES])
def test_the_power_of_ten_brings_the_span_to_the_hundreds(span, largest, k):
    assert scale_exponent(span, largest) == k


@pytest.mark.parametrize("value, k, shown", [(1.5e-9, 9, 1.5), (0.1, 1, 1.0), (123.456, -3, 0.123456),
                                             (1.6776323734e-07, 9, 167.76323734)])
def test_a_shift_keeps_the_digits(value, k, shown):
    assert shifted(value, k) == shown


@pytest.mark.parametrize("text, shown", [("167.763237", "1.67763237e-7"), ("-0.000012345", "-1.2345e-14"),
                                         ("0.000000", "0e-15"), ("1.234567890e+40", "1.234567890e+31")])
def test_a_printed_number_is_shifted_exactly(text, shown):
    assert shifted_text(text, -9) == shown


@pytest.mark.parametrize("unit, scaled", [(1e-4, False), (8e-5, True)], ids=["span 0.0138", "span 0.011"])
def test_prepara_leaves_an_ordinary_drawing_as_it_was(companion_command, scratch, unit, scaled):
    """Just above the threshold the prepared drawing holds the input's
    coordinates as they were, byte for byte, and no comment."""
    drawn = family_points(12, unit=unit)
    write_input(os.path.join(scratch, "in.dxf"), drawn)
    p = companion(None, ["prepara", "in.dxf", "out.dxf"], scratch, command=companion_command)
    assert p.returncode == 0, p.stderr
    with open(os.path.join(scratch, "out.dxf"), encoding="latin-1", newline="") as f:
        text = f.read()
    values = text.split("\r\n")
    xs = [values[i + 1] for i, v in enumerate(values) if v == " 10"][1:]   # after the POLYLINE's own 0.0
    assert ("Disegno scalato di 1e4" in p.stdout) == scaled and ("999\r\n" in text) == scaled
    if not scaled:
        assert xs[:12] == [repr(x) for x, _ in drawn[0]]
