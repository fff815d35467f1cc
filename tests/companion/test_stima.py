"""`orbilla-dxf stima`: the estimate in the cases that matter, scored
against the least-squares optimum found from the family that drew the
points; its warnings when the curves are no family; its refusals; and the
coefficient file, read back by orbilla itself."""
import math
import os
import re
import warnings

import ezdxf
import numpy as np
import pytest

from families import Caso, arco, ottimo
from orbilla_dxf.writers.coefficient_file import coefficient_file_text
from orbilla_dxf.writers.orbilla_input import drawing_text
from orbilla_dxf.readers.curve import Curve
from orbilla_dxf.model import estimator
from orbilla_dxf.model.family import Family
from orbilla_dxf.model.estimator import estimate, rms_of
from runs import companion, run
from program_texts import Report, readlines
from ellipse_model import toworld

# name: focal distance, rotation (degrees, clockwise), centre, and per curve
# (semi-major axis, points, arc in degrees, noise as a part of the axis, clumped)
CASES = {
    "one whole curve": (30.0, 25.0, (120.0, 85.0), [(60.0, 100, 360, 0.002, False)]),
    "one arc of 90 degrees": (30.0, -40.0, (0.0, 0.0), [(60.0, 60, 90, 0.001, False)]),
    "a short arc beside long ones": (30.0, 70.0, (-50.0, 20.0),
                                     [(50.0, 60, 360, 0.003, False), (80.0, 20, 90, 0.003, False),
                                      (120.0, 80, 300, 0.003, False)]),
    "near circles": (0.2, 10.0, (5.0, 5.0), [(60.0, 80, 360, 0.003, False), (90.0, 80, 360, 0.003, False)]),
    "circles": (0.0, 0.0, (5.0, 5.0), [(60.0, 80, 360, 0.003, False), (90.0, 80, 360, 0.003, False)]),
    "sizes and counts far apart": (4.0, 120.0, (300.0, -200.0),
                                   [(5.0, 8, 360, 0.005, False), (500.0, 400, 200, 0.002, False)]),
    "a curve of fewer than five points": (30.0, 25.0, (120.0, 85.0),
                                          [(50.0, 40, 360, 0.002, False), (70.0, 3, 120, 0.002, False)]),
    "clumped and noisy points": (40.0, -80.0, (10.0, 10.0),
                                 [(60.0, 50, 250, 0.01, True), (100.0, 50, 250, 0.01, True)]),
    "very eccentric": (57.0, 33.0, (0.0, 0.0), [(60.0, 60, 360, 0.002, False), (75.0, 60, 360, 0.002, False)]),
    "far from the origin": (30.0, 160.0, (1e5, -3e4), [(50.0, 50, 180, 0.002, False), (70.0, 50, 180, 0.002, False)]),
    "thirty curves": (20.0, 5.0, (0.0, 0.0), [(25.0 + 10 * k, 30, 180 + 6 * k, 0.003, False) for k in range(30)]),
}


def generated(name, seed=7, turn=0.0):
    """The points of CASES[name], the family turned by `turn` degrees more."""
    c, rot, (cx, cy), arcs = CASES[name]
    rng = np.random.default_rng(seed)
    th = math.radians(rot + turn)
    curves = [arco(rng, c, cx, cy, th, a, n, math.radians(span), noise, clumped) for a, n, span, noise, clumped in arcs]
    return Caso(seed, c, cx, cy, th, [s[0] for s in arcs], curves, max(s[3] for s in arcs))


# The warnings a case of CASES gives: a curve too short to use is named.
LEFT_OUT = {"a curve of fewer than five points": ["curva 2: ha solo 3 punti: lasciata fuori dalla stima, il suo "
                                                  "semiasse viene dalla famiglia"]}


@pytest.mark.parametrize("name", CASES)
def test_the_estimate_is_the_least_squares_family(name):
    case = generated(name)
    est = estimate(case.curve)
    _, best = ottimo(case)
    fam = est.family
    assert est.warnings == LEFT_OUT.get(name, []), est.warnings
    assert rms_of(fam, case.curve) <= 1.01 * best, f"RMS {rms_of(fam, case.curve)} against the optimum {best}"
    assert -math.pi / 2 < fam.rotation <= math.pi / 2
    smallest = min(fam.a)
    # Never near 0: the search's first step is a tenth of the start.
    assert 0.005 * smallest <= fam.c < smallest, f"focal distance {fam.c}, axes {fam.a}"
    assert len(fam.a) == len(case.assi)


def test_a_curve_of_fewer_than_five_points_takes_its_axis_from_the_family():
    case = generated("a curve of fewer than five points")
    est = estimate(case.curve)
    # Three points 0.14 apart from the ellipse of axis 70: the mean of their
    # confocal coordinates is within a few times that of it.
    assert abs(est.family.a[1] - 70.0) < 0.5, est.family.a


def test_exact_circles_start_from_a_small_positive_focal_distance():
    rng = np.random.default_rng(5)
    curves = [ellipse(0.0, 3.0, 4.0, 0.0, a, 40, rng, noise=0.0) for a in (60.0, 90.0)]
    est = estimate(curves)
    # Each parameter's first step is a tenth of its value: at 0 the focal
    # distance would never move, far from 0 the start would not be a circle.
    assert 0.005 * 60 <= est.family.c <= 0.05 * 60, est.family
    assert np.allclose(est.family.a, (60.0, 90.0), atol=0.05) and est.rms < 0.01, est


def test_the_rotation_is_clockwise_and_a_half_turn_gives_the_same_start():
    turned = generated("one whole curve")
    fam = estimate(turned.curve).family
    assert abs(math.degrees(fam.rotation) - 25.0) < 0.5, math.degrees(fam.rotation)
    # The family turned by 180 degrees is the same family: the same start.
    again = estimate(generated("one whole curve", turn=180.0).curve).family
    assert abs(math.degrees(again.rotation) - 25.0) < 0.5, math.degrees(again.rotation)


@pytest.mark.parametrize("scale", [1e-150, 1e-30, 1e30, 1e150])
def test_the_estimate_does_not_depend_on_the_drawings_unit(scale):
    """The same points in a unit `scale` times smaller: the same family in
    that unit, and no overflow or underflow on the way (products of four
    lengths leave the doubles from about 1e77 and below 1e-77)."""
    case = generated("a short arc beside long ones")
    one = estimate(case.curve)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        est = estimate([p * scale for p in case.curve])
    got, want = est.family, one.family
    # The refinement stops within its tolerance on a flat minimum: the RMS
    # agrees to 1e-9, the parameters (about 2e-9 apart) to 1e-7.
    assert math.isclose(est.rms, one.rms * scale, rel_tol=1e-9), (est.rms, one.rms)
    assert abs(got.rotation - want.rotation) < 1e-7, (got, want)
    for g, w in [(got.c, want.c), (got.cx, want.cx), (got.cy, want.cy), *zip(got.a, want.a)]:
        assert math.isclose(g, w * scale, rel_tol=1e-7), (got, want)
    assert est.refined == one.refined and est.warnings == one.warnings


# What a refinement that must not be kept gives instead of the optimum.
SPOILED = {
    "a higher RMS": lambda f: Family(f.c, f.cx + 1.0, f.cy, f.rotation, f.a),
    "an axis below the focal distance": lambda f: Family(f.c, f.cx, f.cy, f.rotation,
                                                         (0.9 * f.c,) + f.a[1:]),
    "no convergence": lambda f: None,
}


@pytest.mark.parametrize("how", SPOILED)
def test_a_refinement_that_does_not_help_is_not_kept(monkeypatch, how):
    case = generated("a short arc beside long ones")
    kept = estimate(case.curve)
    assert kept.refined
    real = estimator.refine
    # Only the family's refinement is spoiled, not the curves' own fits.
    monkeypatch.setattr(estimator, "refine",
                        lambda fam, curve: real(fam, curve) if len(curve) == 1 else SPOILED[how](real(fam, curve)))
    est = estimate(case.curve)
    assert not est.refined
    # The own ellipses are in the estimate's unit, as the combination works.
    first = estimator.search_start(estimator._combine(est.own_ellipses, [c / est.unit for c in case.curve]))
    assert est.family == first.scaled(est.unit) and est.rms > kept.rms


def ellipse(c, cx, cy, rot, a, n, rng, noise=0.002, span=360):
    return arco(rng, c, cx, cy, math.radians(rot), a, n, math.radians(span), noise, False)


def hyperbola(rng, n=40):
    t = np.linspace(-1.5, 1.5, n)
    return np.column_stack([30 * np.cosh(t), 20 * np.sinh(t)]) + rng.normal(0, 0.01, (n, 2))


# name, curves from a generator, the warning expected
WARNINGS = [
    ("off centre", lambda r: [ellipse(30, 0, 0, 20, 50, 60, r), ellipse(30, 12, 0, 20, 80, 60, r)],
     "non sembrano concentriche"),
    ("other focal distances", lambda r: [ellipse(10, 0, 0, 20, 50, 60, r), ellipse(60, 0, 0, 20, 80, 60, r)],
     "non sembrano confocali"),
    ("a hyperbola beside an ellipse", lambda r: [ellipse(30, 0, 0, 0, 50, 60, r), hyperbola(r)],
     "curva 2: non sembra un'ellisse"),
    ("a short arc alone", lambda r: [ellipse(30, 0, 0, 20, 60, 30, r, noise=0.005, span=20)],
     "la curva non fissa da sola la sua ellisse"),
]


@pytest.mark.parametrize("name, make, warning", WARNINGS, ids=[w[0] for w in WARNINGS])
def test_curves_that_are_no_family_are_warned_of(name, make, warning):
    est = estimate(make(np.random.default_rng(3)))
    assert any(warning in w for w in est.warnings), est.warnings
    assert all(math.isfinite(v) for v in (est.family.c, est.family.cx, est.family.cy, *est.family.a))


# orbilla's number syntax (sign, digits with a point, an exponent), which
# its reader takes and nothing else.
ORBILLA_REAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


@pytest.mark.parametrize("value", [30.005784718123457, -25.0, 1.2345678901234567e-150, -1e-12, 123456789012.12346,
                                   1.5e37, 2.5e150, 5e-324])
def test_values_are_written_with_every_digit_of_a_double(value):
    """Fixed decimals turned a drawing in units of 1e-12 into zeros: each
    value must read back as the very double, in a form orbilla reads."""
    family = Family(c=value, cx=value, cy=-value, rotation=0.1, a=(value,))
    lines = coefficient_file_text("curve.dxf", family).split("\r\n")
    texts = [lines[2], lines[3], lines[4], lines[6]]
    assert all(ORBILLA_REAL.fullmatch(t) for t in texts), texts
    assert [float(t) for t in texts] == [value, value, -value, value]


def polylines(folder, name, curves):
    path = os.path.join(folder, name)
    with open(path, "w", newline="") as f:
        f.write(drawing_text([Curve("POLYLINE", "curva", [tuple(p) for p in pts]) for pts in curves]))
    return path


def test_orbilla_runs_from_the_coefficient_file_and_finds_the_family(orbilla, root, scratch):
    src = os.path.join(root, "examples", "duecurve.dxf")
    with open(src, "rb") as f, open(os.path.join(scratch, "duecurve.dxf"), "wb") as g:
        g.write(f.read())
    p = companion(root, ["stima", "duecurve.dxf", "inizio.coe"], scratch)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    printed = dict(re.findall(r"^(Rotazione in gradi \((?:orbilla|CAD)\)) +(-?\d+\.\d+)", p.stdout, re.M))
    clockwise, cad = float(printed["Rotazione in gradi (orbilla)"]), float(printed["Rotazione in gradi (CAD)"])
    # examples/make_examples.py drew it turned 25 degrees clockwise.
    assert abs(clockwise - 25.0) < 0.1 and cad == -clockwise, printed
    lines = readlines(os.path.join(scratch, "inizio.coe"))
    assert lines[:2] == ["duecurve.dxf", "6"]
    assert all(ORBILLA_REAL.fullmatch(v) for v in lines[2:]) and len(lines) == 8, lines
    r = run(orbilla, scratch, ["inizio.coe"])
    assert r.rc == 0 and r.errtext == "", r.errtext
    rep = Report(readlines(os.path.join(scratch, "orbilla.txt")))
    # The run starts from the file's values: the report echoes them.
    echo = dict(re.match(r"^(.*?) +(-?\d+\.\d+)$", line).groups() for line in rep.lines if "approssimat" in line)
    echo = {k: float(v) for k, v in echo.items()}
    assert abs(echo["Rotazione approssimata in gradi"] - float(lines[5])) < 1e-5, echo
    assert abs(echo["Distanza approssimata centro fuoco"] - float(lines[2])) < 1e-5, echo
    # ... and ends where the estimate is: the estimate is the minimum.
    c, cx, cy, theta, axes = rep.family()
    assert abs(c - float(lines[2])) < 1e-4 and abs(cx - float(lines[3])) < 1e-4 and abs(cy - float(lines[4])) < 1e-4
    assert all(abs(axes[k] - float(lines[5 + k])) < 1e-4 for k in (1, 2)), (axes, lines)


def test_a_point_list_is_read_as_far_as_its_count(root, scratch):
    rng = np.random.default_rng(11)
    pts = ellipse(30, 120, 85, 25, 60, 30, rng)
    far = [(1000.0 + k, -1000.0) for k in range(5)]
    body = "".join(f"{x!r} {y!r}\r\n" for x, y in [*map(tuple, pts), *far])
    with open(os.path.join(scratch, "punti.txt"), "w", newline="") as f:
        f.write(f"30 punti e qualche riga in piu'\r\n{body}")
    p = companion(root, ["stima", "punti.txt", "punti.coe"], scratch)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    values = [float(v) for v in readlines(os.path.join(scratch, "punti.coe"))[2:]]
    # The lines beyond the count, far away, are not read: the family is the drawn one.
    assert abs(values[0] - 30) < 1 and abs(values[1] - 120) < 1 and abs(values[4] - 60) < 1, values

    with open(os.path.join(scratch, "corta.txt"), "w", newline="") as f:
        f.write("40\r\n" + "".join(f"{x!r} {y!r}\r\n" for x, y in pts))
    p = companion(root, ["stima", "corta.txt", "corta.coe"], scratch)
    assert p.returncode == 0 and "annuncia 40 punti e ne contiene 30" in p.stderr, p.stderr
    assert p.stderr.startswith("Avviso: ")


def lwpolyline(path):
    doc = ezdxf.new("R2000")
    doc.modelspace().add_lwpolyline([toworld(0, 0, 0.3, 50 * math.cos(t), 40 * math.sin(t))
                                     for t in np.linspace(0, 6, 30)])
    doc.saveas(path)


def text(folder, name, content):
    with open(os.path.join(folder, name), "w", newline="") as f:
        f.write(content)


def pointsonaline(folder):
    return polylines(folder, "retta.dxf", [np.column_stack([np.arange(10.0), 2 * np.arange(10.0)])])


# arguments, files to make (a function of the folder), what the refusal says
REFUSALS = [
    (["curve.dxf", "stima.txt"],
     lambda d: polylines(d, "curve.dxf", [ellipse(3, 0, 0, 0, 5, 20, np.random.default_rng(1))]),
     "deve finire in e minuscola"),
    (["vecchio.coe", "nuovo.coe"], lambda d: text(d, "vecchio.coe", "curve.dxf\r\n4\r\n"),
     "e' un file di coefficienti"),
    (["moderno.dxf", "stima.coe"], lambda d: lwpolyline(os.path.join(d, "moderno.dxf")), "LWPOLYLINE"),
    (["vuota.dxf", "stima.coe"], lambda d: polylines(d, "vuota.dxf", [np.zeros((0, 2)), np.ones((6, 2))]),
     "POLYLINE senza punti"),
    (["senzanumero.txt", "stima.coe"], lambda d: text(d, "senzanumero.txt", "X Y\n1 2\n"),
     "comincia con il numero dei punti"),
    (["retta.dxf", "stima.coe"], pointsonaline, "nessuna curva ha la forma di un'ellisse"),
    (["pochi.dxf", "stima.coe"], lambda d: polylines(d, "pochi.dxf", [np.eye(2), np.ones((4, 2))]), "almeno 5 punti"),
    (["manca.dxf", "stima.coe"], lambda d: None, "non esiste"),
]


@pytest.mark.parametrize("args, make, reason", REFUSALS, ids=[r[0][0] for r in REFUSALS])
def test_refusals_are_one_line_and_write_nothing(root, scratch, args, make, reason):
    make(scratch)
    before = sorted(os.listdir(scratch))
    p = companion(root, ["stima", *args], scratch)
    assert p.returncode == 1 and p.stdout == "", (p.returncode, p.stdout)
    assert re.fullmatch(r"orbilla-dxf: errore: [^\n]*\n", p.stderr) and reason in p.stderr, p.stderr
    assert sorted(os.listdir(scratch)) == before
