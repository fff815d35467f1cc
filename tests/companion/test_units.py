"""Every unit orbilla accepts, through what the companion makes of its runs:
the shipped two-curve example drawn in units from 1e-300 to 1e300 (each
coordinate times the unit), and once with one coordinate of 1e309, which
orbilla reads as a huge extended real and a double cannot hold. orbilla is
run on each from the example's own starting values in that unit; esporta,
pagina and mostra --scarti are run on its folder, and each ends in a
result or in the refusal named here, never in an internal error. (Above 1
each run takes orbilla's whole 1000 blocks, so one large unit stands for
them all.)

Beside the sweep: a run that ends with a semi-major axis of 0, which orbilla
measures from the line of the minor axis, taken as the run it is."""
import json
import math
import os
import re
import shutil
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

from runs import companion, run
from survey_runs import family_points, fitted_run
from orbilla_dxf.core.fault import Fault
from orbilla_dxf.model.family import signed_distances
from orbilla_dxf.pictures.fit_picture import run_figure
from orbilla_dxf.readers.report import coordinates, read_report
from orbilla_dxf.readers.report_check import check_report

# The example's starting values (centre X, Y, rotation in degrees, focal
# distance, the two axes), as examples/duecurve.risposte gives them.
START = (118.0, 87.0, 20.0, 25.0, 48.0, 72.0)
STEPS = {
    "json": ["esporta", ".", "r.json"],
    "page": ["pagina", ".", "r.html"],
    "residuals": ["mostra", "orbilla.dxf", "r.png", "--scarti"],
    "picture": ["mostra", "orbilla.dxf", "p.png"],
}
BEYOND_DOUBLE = "riga 130: il valore 1.000000e+309 supera il massimo di un numero in doppia precisione"
NOT_DRAWN = "'orbilla.dxf': il disegno ha coordinate non finite (nan o inf) o oltre 1e+306"
# unit (None: the example with one coordinate of 1e309), then per step None
# for a result or a fragment of the one refusal. Below 1e-5 orbilla's start
# offset swamps the family, and the JSON says the result is not determined.
CASES = [
    (1e300, {}),
    (1e-300, {}), (1e-200, {}), (1e-150, {}), (1e-12, {}), (1e-9, {}), (1.0, {}),
    (None, {**{step: BEYOND_DOUBLE for step in STEPS}, "picture": NOT_DRAWN}),
]
IDS = [f"unit {u:g}" if u else "a coordinate of 1e309" for u, _ in CASES]


def scaled_example(root, unit):
    """The example drawing with every X and Y times `unit`, or with its
    first vertex's X 1e309 for no unit."""
    with open(os.path.join(root, "examples", "duecurve.dxf"), "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    out, huge = [], unit is None
    for i, line in enumerate(lines):
        number = i > 0 and lines[i - 1].strip() in ("10", "20") and re.fullmatch(r"-?\d+\.\d+", line)
        if number and huge and lines[i - 1].strip() == "10" and float(line) != 0:
            out.append("1e309")
            huge = False
        elif number:
            out.append(repr(float(line) * (unit or 1.0)))
        else:
            out.append(line)
    return "\r\n".join(out)


def fitted(orbilla, root, top, unit):
    folder = os.path.join(top, IDS[[u for u, _ in CASES].index(unit)].replace(" ", "_"))
    os.mkdir(folder)
    with open(os.path.join(folder, "d.dxf"), "w", newline="") as f:
        f.write(scaled_example(root, unit))
    cx, cy, rot, c, a1, a2 = START
    k = unit or 1.0
    r = run(orbilla, folder, ["d.dxf", repr(cx * k), repr(cy * k), repr(rot), repr(c * k), repr(a1 * k),
                              repr(a2 * k)])
    assert r.rc == 0, r.errtext
    return folder


@pytest.fixture(scope="module")
def sweep(orbilla, root, tmp_path_factory):
    """Per unit its run's folder and, per step, the step's completed process.
    A run in a large unit takes orbilla's whole 1000 blocks: it is started
    first, and the others go beside it."""
    top = str(tmp_path_factory.mktemp("unita"))
    with ThreadPoolExecutor(6) as pool:
        units = [u for u, _ in CASES]
        folders = dict(zip(units, pool.map(lambda u: fitted(orbilla, root, top, u), units)))
        jobs = {(u, s): pool.submit(companion, root, args, folders[u]) for u in folders for s, args in STEPS.items()}
        return folders, {key: job.result() for key, job in jobs.items()}


@pytest.mark.parametrize("step", STEPS)
@pytest.mark.parametrize("unit, refused", CASES, ids=IDS)
def test_every_unit_gives_a_result_or_a_named_refusal(sweep, unit, refused, step):
    folders, done = sweep
    p = done[unit, step]
    output = os.path.join(folders[unit], STEPS[step][2])
    if step in refused:
        assert p.returncode == 1 and refused[step] in p.stderr, p.stderr
        assert not os.path.exists(output)
    else:
        assert p.returncode == 0, p.stderr
        assert os.path.getsize(output) > 0


@pytest.mark.parametrize("unit", [u for u, r in CASES if "json" not in r], ids=lambda u: f"unit {u:g}")
def test_the_export_is_in_the_runs_own_unit(sweep, unit):
    """Where the start offset does not swamp the family, the errors are the
    unit-1 run's times the unit; where it does, none are given and the JSON
    says why."""
    folders, _ = sweep
    with open(os.path.join(folders[unit], "r.json"), encoding="utf-8") as f:
        doc = json.load(f)
    with open(os.path.join(folders[1.0], "r.json"), encoding="utf-8") as f:
        plain = json.load(f)
    if unit < 1e-5 / 100:
        # orbilla's run ends off the proper branch, and neither its values
        # nor a polish of them are a determined result.
        assert "axis_not_above_focus" in doc["optimum"]["reasons"], doc["optimum"]
        assert not doc["well_determined"] and doc["standard_errors"] is None, doc["reasons"]
        return
    assert doc["well_determined"], doc["reasons"]
    # The runs differ a little: orbilla's start offset is a different part
    # of each family.
    for key in ("c", "cx", "cy"):
        assert math.isclose(doc["standard_errors"][key], plain["standard_errors"][key] * unit, rel_tol=1e-2)
    assert math.isclose(doc["standard_errors"]["rotation_deg_cw"], plain["standard_errors"]["rotation_deg_cw"],
                        rel_tol=1e-2)


def polyline(points):
    text = "  0\r\nPOLYLINE\r\n  8\r\ncurve\r\n 66\r\n     1\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n 30\r\n0.0\r\n"
    for x, y in points:
        text += f"  0\r\nVERTEX\r\n  8\r\ncurve\r\n 10\r\n{x!r}\r\n 20\r\n{y!r}\r\n 30\r\n0.0\r\n"
    return text + "  0\r\nSEQEND\r\n"


@pytest.fixture(scope="module")
def zero_axis(orbilla, tmp_path_factory):
    """A run that ends with curve 2's semi-major axis exactly 0: curve 1 on
    the ellipse c = 10, a = 20 at the origin, curve 2 near the minor axis,
    six points beyond the focal segment's ends and two beside it, and the
    start typed so that orbilla's offset of 1.111e-5 brings the centre and
    axis 2 to exactly 0. Every move of the search raises the RMS, and orbilla
    ends on the best point it evaluated: its start."""
    folder = str(tmp_path_factory.mktemp("asse_zero"))
    b = math.sqrt(20.0 ** 2 - 10.0 ** 2)
    first = [(20.0 * math.cos(t), b * math.sin(t)) for t in (2 * math.pi * i / 30 for i in range(30))]
    second = [(0.3, 12.0), (-0.3, 12.5), (0.5, 13.0), (-0.2, -13.0), (0.4, -11.5), (-0.6, -12.0),
              (0.05, 5.0), (-0.04, -3.0)]
    with open(os.path.join(folder, "zero.dxf"), "w", newline="") as f:
        f.write("  0\r\nSECTION\r\n  2\r\nENTITIES\r\n" + polyline(first) + polyline(second) +
                "  0\r\nENDSEC\r\n  0\r\nEOF\r\n")
    r = run(orbilla, folder, ["zero.dxf", "-1.111e-5", "-1.111e-5", "0", "9.99998889", "19.99998889", "-1.111e-5"])
    assert r.rc == 0, r.errtext
    return folder


def test_a_zero_axis_is_measured_as_orbilla_measures_it(zero_axis):
    path = os.path.join(zero_axis, "orbilla.txt")
    rep = read_report(path)
    assert rep.a[1] == 0.0
    printed = [float(row.residual) for row in rep.points[1]]
    # Beside the segment orbilla's residuals are negative, beyond it positive.
    assert [r < 0 for r in printed] == [False] * 6 + [True] * 2
    worked = signed_distances(rep.family(), [coordinates(t) for t in rep.points])[1]
    # The report's 9 decimals of the residual and of the rotation (1e-9
    # degrees turns a point 13 from the centre by 2e-10).
    assert np.allclose(worked, printed, rtol=0, atol=1e-9), (worked, printed)
    check_report(path, rep)


def test_a_zero_axis_run_is_exported(root, zero_axis, tmp_path):
    folder = str(tmp_path / "corsa")
    shutil.copytree(zero_axis, folder)
    p = companion(root, ["esporta", ".", "r.json"], folder)
    assert p.returncode == 0, p.stderr
    with open(os.path.join(folder, "r.json"), encoding="utf-8") as f:
        doc = json.load(f)
    assert "axis_not_above_focus" in doc["reasons"]


def test_a_picture_of_1e300_reads_with_exponents(sweep):
    """Written out, the ticks and values of a drawing of 1e302 would be
    hundreds of digits long and run into each other."""
    folders, _ = sweep
    fig, ax, _, _ = run_figure(os.path.join(folders[1e300], "orbilla.dxf"), dpi=60)
    fig.canvas.draw()
    ticks = [t.get_text() for t in ax.get_xticklabels() + ax.get_yticklabels()]
    assert ticks and all(len(t) <= 6 for t in ticks), ticks
    (box,) = [t.get_text().splitlines() for t in fig.texts if t.get_gid() == "valori"]
    # The unit-1 run's RMS is 0.046134 (test_run_units), its c 30.005785.
    assert box[1].startswith("SQM  4.6133") and box[1].endswith("e+298"), box[1]
    assert box[2].startswith("c    3.0005") and "e+301 \u00b1 " in box[2], box[2]


# One coordinate far beyond the others, which orbilla reads and fits (its
# family runs off after it): the first vertex's X of the family of
# survey_runs, of size about 100. Each report is orbilla's own and is
# exported; orbilla's residuals of the points near a nearly flat ellipse,
# seen from that far, come from an iteration that stops near the foot
# point, not on it, and each comparison is made in the point's own unit.
EXTREMES = ["1e40", "1e200", "1.5e308"]


@pytest.fixture(scope="module")
def extreme_runs(orbilla, root, tmp_path_factory):
    def made(value):
        folder = str(tmp_path_factory.mktemp(f"estremo{value}"))
        curves = family_points(12)
        curves[0][3] = (value, repr(curves[0][3][1]))
        fitted_run(orbilla, folder, curves)
        return folder, companion(root, ["esporta", ".", "r.json"], folder)
    with ThreadPoolExecutor(3) as pool:
        return dict(zip(EXTREMES, pool.map(made, EXTREMES)))


@pytest.mark.parametrize("value", EXTREMES)
def test_a_report_with_one_extreme_coordinate_is_exported(extreme_runs, value):
    folder, p = extreme_runs[value]
    assert p.returncode == 0, p.stderr
    with open(os.path.join(folder, "r.json"), encoding="utf-8") as f:
        doc = json.load(f)
    assert doc["npt"] == [12, 12]
    assert read_report(os.path.join(folder, "orbilla.txt")).points[0][3].x == f"{float(value):.6e}"


@pytest.mark.parametrize("value", EXTREMES)
def test_an_edit_of_a_report_with_one_extreme_coordinate_is_refused(extreme_runs, value, scratch):
    """The first residual of curve 2, its sign turned: the marks and the RMS
    do not see it, the residual's own comparison must."""
    folder, _ = extreme_runs[value]
    path = os.path.join(folder, "orbilla.txt")
    rep = read_report(path)
    printed = rep.points[1][0].residual
    turned = printed[1:] if printed.startswith("-") else "-" + printed
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    table = lines.index("Punti sull'orbilla  2")
    row = lines[table + 2]
    lines[table + 2] = re.sub(" +" + re.escape(printed) + r"(?=(  \*+)?$)", " " + turned, row)
    assert lines[table + 2] != row
    edited = os.path.join(scratch, "orbilla.txt")
    with open(edited, "wb") as f:
        f.write("\r\n".join(lines).encode("latin-1"))
    with pytest.raises(Fault) as refused:
        check_report(edited, read_report(edited))
    assert f"riga {table + 3}: lo scarto del punto 1 della curva 2" in str(refused.value), refused.value
