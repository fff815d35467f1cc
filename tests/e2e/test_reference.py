"""Runs the program and the independent reference (tests/reference) on small
generated inputs and compares the console text, orbilla.txt, orbilla.coe and
orbilla.dxf byte for byte.

Before that, the reference itself is checked against worked values that come
from the geometry and the text rules directly (closed forms, exact decimal
arithmetic), so that agreement between the two means something.

The generated cases run once, in parallel, for the whole file (a module
fixture); each comparison is a test of its own."""

import concurrent.futures
import math
import os
import random
import re
import subprocess
from fractions import Fraction

import numpy as np
import pytest

from runs import OUTPUTS, run, tempfolder
from program_texts import firstdifference
from ellipse_model import onellipse, signeddistance, toframe
from refnum import HALFPI, L, extendedfault, fmtreal, parsereal
from reffit import resid, tsolve
from reftext import TextOut


# ---------------------------------------------------------------------------
# The oracle against values worked out independently

# Expected strings worked by hand from the writing rules: fixed notation,
# right-aligned, ties to even on the exact binary value, 18 significant
# digits at most, minus kept on a value that rounds to zero.
WRITER = [
    ('12.5', 16, 11, '  12.50000000000'),   # the drawing's own example
    ('0', 16, 11, '   0.00000000000'),
    ('-3.5', 12, 4, '     -3.5000'),        # point echo example
    ('100', 14, 9, ' 100.000000000'),       # coefficient file example
    ('0.03125', 12, 4, '      0.0312'),     # exact tie: to the even 2
    ('0.09375', 12, 4, '      0.0938'),     # exact tie: to the even 8
    ('118.015625', 12, 5, '   118.01562'),
    ('-0.00003', 12, 4, '     -0.0000'),
    ('-0.0', 12, 4, '     -0.0000'),
    ('123456.5', 12, 9, '123456.500000000'),  # wider than its field
    ('1.5e36', 14, 9, '1.500000000e+36'),
    ('-2.25e40', 20, 2, '           -2.25e+40'),
]


@pytest.mark.parametrize('text, width, decimals, want', WRITER)
def test_writer_worked_values(text, width, decimals, want):
    assert fmtreal(L(text), width, decimals) == want


# Beyond 18 significant digits the digits are the first 18 and zeros. The
# extended real nearest to each decimal is within half a unit in the last
# place of it (2**-34 and 2**-35 here), far below half a unit of the 18th
# digit (5e-9 and 5e-10), so those 18 digits are the decimal's own.
# Rounding the exact binary value to 11 decimals would show other digits.
EIGHTEEN = [('1234567890.1', '1234567890.10000000000'), ('987654321.123456789', '987654321.12345678900')]


@pytest.mark.parametrize('text, want', EIGHTEEN)
def test_writer_keeps_18_significant_digits(text, want):
    x = L(text)
    exact = Fraction(*x.as_integer_ratio())
    assert str(round(exact * 10 ** 11)) != want.replace('.', ''), 'the case cannot tell the rule'
    assert fmtreal(x, 12, 11) == want


# The reference refuses to run on any other extended type than the 80-bit
# x87 one; here, where it runs, its test must pass on longdouble and fail on
# the formats it could be mistaken for.
def test_format_check_takes_longdouble():
    assert extendedfault(np.longdouble) is None


@pytest.mark.parametrize('other', [np.float64, np.float32], ids=['float64', 'float32'])
def test_format_check_refuses_other_formats(other):
    assert extendedfault(other) is not None


# Each token must give the extended real nearest to its decimal: the error is
# at most half the spacing of extended reals at that value.
@pytest.mark.parametrize('token', ['0.1', '1.5E+02', '-7', '.5', '12.5', '1e-10', '1.111e-05', '57.29577951308232',
                                   '3.141592653589793238462643383279502884', '118.015625', '6.02e23'])
def test_parsing_gives_the_nearest_extended_real(token):
    x = parsereal(token.encode())
    exact = Fraction(token.lower())
    err = abs(Fraction(*x.as_integer_ratio()) - exact)
    half = Fraction(*np.spacing(abs(x)).as_integer_ratio()) / 2
    assert x.dtype == np.longdouble and err <= half, 'error %s > %s' % (err, half)


# Foot-point parameter: the iteration stops within a bracket of 1e-8 rad, so
# the result is within 5e-9 rad of the closed-form parameter.
TSOLVE = [
    # a, b, x, y, closed-form t
    (4, 2, 3, 0, 0.0),                       # boundary a*x = a*a - b*b
    (4, 2, 5, 0, 0.0),
    (4, 2, 2, 0, math.acos(2 / 3)),
    (5, 3, 0, 10, math.pi / 2),
    (5, 3, 0, 0, math.pi / 2),
    (5, 3, 1, 0, math.acos(5 / 16)),
    (3, 5, 0, 0, 0.0),
    (3, 5, 0, 1, math.asin(5 / 16)),
    (1, 1, 1, 1, math.pi / 4),
]

# Signed residuals: distances worked from the ellipse's geometry. The
# residual is a projection at a foot point good to 5e-9 rad, so its error is
# of second order: 1e-12 input units is generous.
RESID = [
    # a, b, cx, cy, theta, px, py, distance
    (5, 3, 0, 0, 0, 10, 0, 5.0),
    (5, 3, 0, 0, 0, 6, 0, 1.0),
    (5, 3, 0, 0, 0, 0, 10, 7.0),
    (5, 3, 0, 0, 0, 0, -3.5, 0.5),
    (5, 3, 0, 0, 0, 0, 0, -3.0),
    (5, 3, 0, 0, 0, 3, 2.4, 0.0),
    (5, 3, 0, 0, 0, -3, -2.4, 0.0),
    (5, 3, 0, 0, 0, 1, 0, -math.sqrt(135 / 16)),
    (4, 2, 0, 0, 0, 2, 0, -math.sqrt(8 / 3)),
    (4, 2, 0, 0, 0, 3, 0, -1.0),
    # a positive rotation turns the major axis clockwise
    (5, 3, 1, 2, 0.3, 1 + 5 * math.cos(0.3), 2 - 5 * math.sin(0.3), 0.0),
    (5, 3, 1, 2, 0.3, 1 + 3 * math.sin(0.3), 2 + 3 * math.cos(0.3), 0.0),
    (5, 3, 1, 2, -0.3, 1 + 5 * math.cos(0.3), 2 + 5 * math.sin(0.3), 0.0),
    # collapsed ellipse: distance to the focal segment
    (5, 0, 0, 0, 0, 3, 4, 4.0),
    (5, 0, 0, 0, 0, 8, -4, 5.0),
]


def refresid(case, con):
    a, b, cx, cy, th, px, py, _ = case
    return resid(L(a), L(b), L(cx), L(cy), L(th), L(repr(px)), L(repr(py)), con)


@pytest.mark.parametrize('a, b, x, y, want', TSOLVE)
def test_foot_point_parameter(a, b, x, y, want):
    t = tsolve(L(a), L(b), L(x), L(y), TextOut())
    assert abs(float(t) - want) <= 5e-9 and L(0) <= t <= HALFPI, t


@pytest.mark.parametrize('args, want', [((4, 2, 3, 0), 0), ((5, 3, 0, 10), HALFPI)], ids=['boundary', 'Y axis'])
def test_foot_point_parameter_exact_at_the_ends(args, want):
    assert tsolve(*(L(v) for v in args), TextOut()) == want


@pytest.mark.parametrize('case', RESID)
def test_reference_residual(case):
    assert abs(float(refresid(case, TextOut())) - case[-1]) <= 1e-12


@pytest.mark.parametrize('case', RESID)
def test_scripts_own_model_distance(case):
    # The scripts' own model, which checks the drawings and the fit: the same
    # distances, to a few units in the last place of a double.
    a, b, cx, cy, th, px, py, want = case
    assert abs(signeddistance(a, b, *toframe(cx, cy, th, px, py)) - want) <= 1e-13


def test_the_mirror_vertex_lies_outside():
    mirror = resid(L(5), L(3), L(1), L(2), L('0.3'), L(1 + 5 * math.cos(0.3)), L(2 + 5 * math.sin(0.3)), TextOut())
    assert mirror > 0.5, mirror


def test_no_solver_warning_on_these_points():
    con = TextOut()
    for a, b, x, y, _ in TSOLVE:
        tsolve(L(a), L(b), L(x), L(y), con)
    for case in RESID:
        refresid(case, con)
    resid(L(5), L(3), L(1), L(2), L('0.3'), L(1 + 5 * math.cos(0.3)), L(2 + 5 * math.sin(0.3)), con)
    assert con.text() == b''


# ---------------------------------------------------------------------------
# Generated inputs.  Points are sampled from known confocal ellipses (angles
# in degrees, positive clockwise) with Gaussian noise, written as decimals.

def ellipse_points(rng, centre, rot, focus, a, n, t0, t1, noise):
    b = math.sqrt(a * a - focus * focus)
    th = math.radians(rot)
    pts = []
    for i in range(n):
        t = t0 + (t1 - t0) * (i + rng.uniform(-0.2, 0.2)) / max(n - 1, 1)
        x, y = onellipse(centre[0], centre[1], th, a, b, t)
        pts.append([x + rng.gauss(0, noise), y + rng.gauss(0, noise)])
    return pts


def dxf_text(curves, eol='\r\n', block=False, lwpoly=False):
    lines = ['  0', 'SECTION', '  2', 'HEADER', '  9', '$ACADVER', '  1', 'AC1009', '  0', 'ENDSEC']
    if block:
        # a polyline inside a block definition precedes the entities: not read
        lines += ['  0', 'SECTION', '  2', 'BLOCKS', '  0', 'BLOCK', '  2', 'B1', '  0', 'POLYLINE',
                  '  0', 'VERTEX', ' 10', '999.0', ' 20', '999.0', '  0', 'SEQEND',
                  '  0', 'ENDBLK', '  0', 'ENDSEC']
    lines += ['  0', 'SECTION', '  2', 'ENTITIES']
    if lwpoly:
        lines += ['  0', 'LWPOLYLINE', '  8', '0', ' 90', '     2', ' 10', '1.0', ' 20', '2.0',
                  ' 10', '3.0', ' 20', '4.0']
    for pts in curves:
        lines += ['  0', 'POLYLINE', '  8', 'curva', ' 66', '     1', ' 70', '     0',
                  ' 10', '0.0', ' 20', '0.0', ' 30', '0.0']
        for i, (x, y) in enumerate(pts):
            xs = '%.4f' % x if i % 3 else '%.6E' % x
            # the group code is known by its first three characters only
            code = ' 10   ' if i == 1 else ' 10'
            lines += ['  0', 'VERTEX', '  8', 'curva', code, '  ' + xs, ' 20', '%.4f' % y, ' 30', '0.0']
        lines += ['  0', 'SEQEND', '  8', 'curva']
    lines += ['  0', 'ENDSEC', '  0', 'EOF']
    return eol.join(lines) + eol


def case_list():
    """One curve of 8 points from a plain list with CR LF line ends; a remark
    after the count, a third column, a pair split over two lines; a point on
    x = 0 written as -0.00003 and coordinates that are exact ties at the
    echo's 4 decimals; typed answers with a tie at 5 decimals, an exponent, a
    remark and an empty line."""
    rng = random.Random(7001)
    centre, rot, focus, a = (30.0, -20.0), 25.0, 20.0, 45.0
    pts = ellipse_points(rng, centre, rot, focus, a, 8, 0.3, 4.2, 0.03)
    rows = []
    for i, (x, y) in enumerate(pts):
        xs, ys = '%.4f' % x, '%.4f' % y
        if i == 0:
            xs = '%.5f' % (math.floor(x) + 0.03125)
        if i == 1:
            ys = '%.5f' % (math.floor(y) + 0.15625)
        rows.append((xs, ys))
    # replace point 4 by the point of the curve that lies on x = 0
    th = math.radians(rot)
    b = math.sqrt(a * a - focus * focus)
    amp = math.hypot(a * math.cos(th), b * math.sin(th))
    phi = math.atan2(b * math.sin(th), a * math.cos(th))
    t = phi + math.acos(-centre[0] / amp)
    y0 = centre[1] - a * math.cos(t) * math.sin(th) + b * math.sin(t) * math.cos(th)
    rows[3] = ('-0.00003', '%.4f' % y0)
    lines = ['8 punti campionati']
    for i, (xs, ys) in enumerate(rows):
        if i == 2:
            lines += [xs, ys]
        elif i == 5:
            lines.append('%s %s 0.0' % (xs, ys))
        else:
            lines.append('  %s\t%s' % (xs, ys))
    files = {'punti.dat': '\r\n'.join(lines) + '\r\n'}
    answers = 'punti.dat\r\n31.015625\r\n-1.95e1 circa\r\n\r\n22\n18.5\r\n44\r\n'
    return 'list', files, answers, []


def case_dxf2():
    """Two curves of 6 and 9 points from a DXF with a header, a block holding
    a polyline and an LWPOLYLINE, which are not read; coordinates partly in
    exponent form."""
    rng = random.Random(7002)
    centre, rot, focus = (120.0, 85.0), -15.0, 30.0
    c1 = ellipse_points(rng, centre, rot, focus, 50.0, 6, 0.0, 5.5, 0.04)
    c2 = ellipse_points(rng, centre, rot, focus, 70.0, 9, 0.5, 6.0, 0.04)
    files = {'curve.dxf': dxf_text([c1, c2], block=True, lwpoly=True)}
    answers = 'curve.dxf\r\n+118\r\n87.\r\n-12\r\n.27e2\r\n48\r\n72\r\n'
    return 'dxf2', files, answers, [
        "il file 'curve.dxf' contiene anche entita' LWPOLYLINE (1), che non vengono lette: sono curve solo le POLYLINE"]


def arc_points():
    rng = random.Random(7003)
    centre, rot, focus, a = (-40.0, 60.0), 40.0, 25.0, 60.0
    return ellipse_points(rng, centre, rot, focus, a, 6, 0.0, 5.0, 0.05)


def case_poorstart():
    """One curve of 6 points, from a DXF with LF line ends under an upper-case
    name, started far from the truth so that several progress blocks appear."""
    files = {'ARCO.DXF': dxf_text([arc_points()], eol='\n')}
    answers = 'ARCO.DXF\n-20\n40\n0\n10\n40\n'
    return 'poorstart', files, answers, []


def case_collapse():
    """The same 6 points started with the rotation 60 degrees off: the fit
    runs into a circle, its focal distance shrinks to a few 1e-8 with a minus
    sign (shown as -0.00000 in the progress blocks)."""
    files = {'arco.dxf': dxf_text([arc_points()])}
    answers = 'arco.dxf\r\n-40\r\n60\r\n100\r\n25\r\n60\r\n'
    return 'collapse', files, answers, []


def case_negative():
    """A .txt list with LF line ends that announces 8 points but holds 7
    before a Ctrl-Z (the pair after it is not read), so point 8 is (0, 0);
    the focal distance is typed negative."""
    rng = random.Random(7004)
    centre, rot, focus, a = (5.0, 7.0), 70.0, 12.0, 20.0
    pts = ellipse_points(rng, centre, rot, focus, a, 7, 1.0, 6.5, 0.02)
    lines = ['8'] + ['%.4f %.4f' % (x, y) for x, y in pts] + ['\x1a', '3 4']
    files = {'punti.txt': '\n'.join(lines) + '\n'}
    answers = 'punti.txt\n5.5\n6.5\n68\n-11\n21\n'
    return 'negative', files, answers, [
        "il file 'punti.txt' contiene meno punti di quanti ne annuncia (7 su 8): le coordinate mancanti valgono 0"]


def case_coefficients():
    """The coefficient-file path: avvio.coe (CR line ends, remarks after the
    values, one value with an exponent) names curve.dxf, two curves of 5 and
    6 points; no prompts are shown."""
    rng = random.Random(7005)
    centre, rot, focus = (10.0, -5.0), 10.0, 15.0
    c1 = ellipse_points(rng, centre, rot, focus, 25.0, 5, 0.2, 5.0, 0.03)
    c2 = ellipse_points(rng, centre, rot, focus, 35.0, 6, 1.0, 6.0, 0.03)
    coe = ['curve.dxf', '6 valori', '14.5 fuoco', '1.05e1', '-4.5', '12 gradi', '24', '36']
    files = {'curve.dxf': dxf_text([c1, c2]), 'avvio.coe': '\r'.join(coe) + '\r'}
    answers = 'avvio.coe\r'
    return 'coefficients', files, answers, []


def case_emptycurve():
    """Three polylines of 5, 0 and 6 vertices; the empty curve's semi-major
    axis is typed below the focal distance, so it stays where it starts and
    is drawn without its construction lines: a warning for the curve without
    points, and one at the end for its axis."""
    rng = random.Random(7006)
    centre, rot, focus = (0.0, 0.0), 30.0, 30.0
    c1 = ellipse_points(rng, centre, rot, focus, 45.0, 5, 0.0, 5.0, 0.03)
    c3 = ellipse_points(rng, centre, rot, focus, 65.0, 6, 0.5, 5.5, 0.03)
    files = {'tre.dxf': dxf_text([c1, [], c3])}
    answers = 'tre.dxf\r\n1\r\n-1\r\n28\r\n29\r\n44\r\n10\r\n66\r\n'
    return 'emptycurve', files, answers, [
        "la curva 2 non ha punti: il suo semiasse maggiore non viene adattato"]


def case_large():
    """One curve of 6 points with map-like coordinates: the drawing's
    coordinates have 19 or more significant digits at 11 decimals, so only
    the first 18 carry the value."""
    rng = random.Random(7007)
    centre, rot, focus, a = (12345678.0, -2345678.0), -35.0, 18.0, 30.0
    pts = ellipse_points(rng, centre, rot, focus, a, 6, 0.0, 5.0, 0.02)
    files = {'mappa.dxf': dxf_text([pts])}
    answers = 'mappa.dxf\r\n12345677\r\n-2345677.5\r\n-30\r\n17\r\n31\r\n'
    return 'large', files, answers, []


def case_tencurves():
    """Ten polylines of 2 vertices each: curve numbers from 10 on fill their
    two-character fields without a leading blank."""
    rng = random.Random(7008)
    centre, rot, focus = (50.0, 40.0), 5.0, 20.0
    curves = [ellipse_points(rng, centre, rot, focus, 25.0 + 5 * k, 2, 0.4 * k, 0.4 * k + 2.5, 0.02)
              for k in range(10)]
    files = {'dieci.dxf': dxf_text(curves)}
    axes = ''.join('%d\r\n' % (25 + 5 * k + (1 if k % 2 else -1)) for k in range(10))
    answers = 'dieci.dxf\r\n51\r\n39\r\n3\r\n19\r\n' + axes
    return 'tencurves', files, answers, []


def case_flatstart():
    """The same value typed for the focal distance and the semi-major axis:
    the search starts on an ellipse collapsed onto its focal segment."""
    rng = random.Random(7009)
    centre, rot, focus, a = (-3.0, 4.0), -60.0, 16.0, 24.0
    pts = ellipse_points(rng, centre, rot, focus, a, 6, 0.0, 5.5, 0.02)
    lines = ['6'] + ['%.4f %.4f' % (x, y) for x, y in pts]
    files = {'piatta.dat': '\r\n'.join(lines) + '\r\n'}
    answers = 'piatta.dat\r\n-2\r\n5\r\n-55\r\n22\r\n22\r\n'
    return 'flatstart', files, answers, []


def case_fewpoints():
    """Three points for five parameters: the fit goes through them (RMS 0)
    but is not determined by them."""
    files = {'tre.dat': '3\r\n1 2\r\n3 1\r\n2 5\r\n'}
    answers = 'tre.dat\r\n2\r\n3\r\n0\r\n1\r\n3\r\n'
    return 'fewpoints', files, answers, [
        "numero di punti (3) minore del numero di parametri (5): l'adattamento non e' determinato dai dati"]


def two_curves_dxf(seed):
    rng = random.Random(seed)
    centre, rot, focus = (20.0, 10.0), 35.0, 12.0
    c1 = ellipse_points(rng, centre, rot, focus, 20.0, 5, 0.0, 5.0, 0.02)
    c2 = ellipse_points(rng, centre, rot, focus, 28.0, 6, 0.5, 5.5, 0.02)
    return dxf_text([c1, c2])


def case_answersend():
    """The answers end before the second curve's semi-major axis, as with
    Ctrl-D at that question: it reads as 0 and the run goes on."""
    files = {'due.dxf': two_curves_dxf(7010)}
    answers = 'due.dxf\r\n19\r\n11\r\n30\r\n11\r\n21\r\n'
    return 'answersend', files, answers, [
        "l'ingresso e' finito durante le domande: valgono 0 le risposte mancanti (semiasse maggiore 2)"]


def case_shortcoef():
    """A coefficient file announcing 5 values for 6 parameters: the second
    curve's semi-major axis reads as 0."""
    coe = ['due.dxf', '5', '11', '19', '11', '30', '21', '29']
    files = {'due.dxf': two_curves_dxf(7011), 'corto.coe': '\r\n'.join(coe) + '\r\n'}
    return 'shortcoef', files, 'corto.coe\r\n', [
        "il file di coefficienti ha meno valori che parametri (5 su 6): valgono 0 i valori mancanti "
        "(semiasse maggiore 2)"]


def case_smallaxes():
    """Both semi-major axes typed below the focal distance: the search stays
    on that side, and the end warns of both curves."""
    files = {'due.dxf': two_curves_dxf(7012)}
    answers = 'due.dxf\r\n19\r\n11\r\n30\r\n40\r\n20\r\n28\r\n'
    return 'smallaxes', files, answers, []


def case_eccentric():
    """Two curves of 8 points, noise-free, of a family whose smaller curve
    has c/a = 0.98, started from the family itself: the first step of the
    focal distance (a tenth of it) crosses the smaller axis, and the search
    ends far above its start, so it ends on the lowest point it evaluated."""
    rng = random.Random(7100)
    centre, rot, focus = (40.0, -30.0), 30.0, 98.0
    curves = [ellipse_points(rng, centre, rot, focus, a, 8, 0.0, 2 * math.pi * 7 / 8, 0.0) for a in (100.0, 130.0)]
    files = {'ellittica.dxf': dxf_text(curves)}
    answers = 'ellittica.dxf\r\n40\r\n-30\r\n30\r\n98\r\n100\r\n130\r\n'
    return 'eccentric', files, answers, []


CASES = [case_list, case_dxf2, case_poorstart, case_collapse, case_negative, case_coefficients,
         case_emptycurve, case_large, case_tencurves, case_flatstart, case_fewpoints, case_answersend,
         case_shortcoef, case_smallaxes, case_eccentric]
# Cases meant to show the progress blocks: at least this many in the reference.
MINBLOCKS = {'poorstart': 3, 'collapse': 3}
# Cases meant to end on a curve that is no ellipse of the family: at least
# this many such curves in the reference.
MINFLAT = {'emptycurve': 1, 'smallaxes': 2}
# Cases meant to end above their start, put back on the lowest point.
ABOVESTART = ['eccentric']
COMPARED = ['console'] + list(OUTPUTS)


def run_in(command, files, answers, timeout):
    with tempfolder(files) as folder:
        try:
            r = run(command, folder, answers, timeout=timeout)
        except subprocess.TimeoutExpired:
            return {'console': b'', 'rc': -1, 'stderr': b'no end within %d s' % timeout, **dict.fromkeys(OUTPUTS)}
    return {'console': r.out, 'rc': r.rc, 'stderr': r.err, **{name: r.files.get(name) for name in OUTPUTS}}


def final_values(report):
    """The focal distance and each semi-major axis as the report's final
    values block writes them."""
    text = report.decode('latin-1')
    block = text[text.index('Valori finali parametri ellissi interpolanti'):]
    focus = re.search(r'^Distanza fuoco centro +(\S+)\r$', block, re.M).group(1)
    axes = re.findall(r'^Semiasse maggiore +(\d+) +(\S+)\r$', block, re.M)
    return focus, [(int(k), a) for k, a in axes]


def expected_warnings(inputs, reference):
    """The warning lines the program must write: those of the input, in the
    order they are read, then why the search stopped when it is not a
    settled RMS (as the reference tells), then every curve whose semi-major
    axis is not larger than the focal distance, from the reference's
    final values."""
    lines = list(inputs)
    stop = re.search(rb'^stop: (.*)$', reference['stderr'], re.M).group(1).decode()
    if stop == 'blocks':
        lines.append("la ricerca si e' fermata dopo 1000 blocchi di avanzamento, non perche' lo scarto avesse "
                     "smesso di migliorare; i valori finali non sono un minimo")
    elif stop != 'settled':
        lines.append(None)  # a range guard: the reference does not say which one
    above = re.search(rb'^above start: (\S+) (\S+) (\S+)$', reference['stderr'], re.M)
    if above:
        lines.append("la ricerca e' finita con uno scarto (%s) maggiore di quello da cui e' partita (%s): i valori "
                     "finali sono i migliori che ha valutato (scarto %s), non un minimo"
                     % tuple(v.decode() for v in above.groups()))
    focus, axes = final_values(reference['orbilla.txt'])
    flat = 0
    for k, a in axes:
        if Fraction(a) <= Fraction(focus):
            flat += 1
            lines.append("curva %d: il semiasse maggiore %s non supera la distanza centro fuoco %s: e' disegnata "
                         "con i semiassi del rapporto, ma non e' un'ellisse della famiglia" % (k, a, focus))
    return lines, flat


@pytest.fixture(scope='module')
def compared(orbilla, root):
    """Every generated case run by the program and by the reference, several
    at a time: name -> (inputs' warnings, program's run, reference's run)."""
    reference = ['/usr/bin/python3', os.path.join(root, 'tests', 'reference', 'orbilla_ref.py')]

    def both(make):
        name, files, answers, inputwarnings = make()
        return name, (inputwarnings, run_in([orbilla], files, answers, 120), run_in(reference, files, answers, 600))

    workers = max(1, min(len(CASES), (os.cpu_count() or 2) // 2, 6))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return dict(pool.map(both, CASES))


NAMES = [make()[0] for make in CASES]


@pytest.mark.parametrize('name', NAMES)
def test_both_end_normally(compared, name):
    _, got, want = compared[name]
    assert got['rc'] == 0 and want['rc'] == 0, 'exit status program %d, reference %d\n%s\n%s' % (
        got['rc'], want['rc'], got['stderr'].decode('latin-1')[-2000:], want['stderr'].decode('latin-1')[-2000:])


@pytest.mark.parametrize('out', COMPARED)
@pytest.mark.parametrize('name', NAMES)
def test_program_writes_what_the_reference_writes(compared, name, out):
    _, got, want = compared[name]
    g, w = got[out], want[out]
    assert g is not None and w is not None, 'missing (program %s, reference %s)' % (g is not None, w is not None)
    diff = firstdifference(g, w)
    assert not diff, 'differs first at line %d\n  program:   %r\n  reference: %r' % diff


@pytest.mark.parametrize('name', NAMES)
def test_standard_error_holds_the_expected_warnings(compared, name):
    inputwarnings, got, want = compared[name]
    assert want['orbilla.txt'] is not None, 'the reference wrote no report'
    warnings, _ = expected_warnings(inputwarnings, want)
    got_lines = got['stderr'].decode('latin-1').split('\r\n')
    want_lines = ['Avviso: ' + w if w else None for w in warnings] + ['']
    assert len(got_lines) == len(want_lines) and all(
        w == g or (w is None and g.startswith("Avviso: la ricerca si e' fermata sul parametro"))
        for g, w in zip(got_lines, want_lines)), '\n  program:  %r\n  expected: %r' % (got_lines, want_lines)


@pytest.mark.parametrize('name', MINFLAT)
def test_case_ends_on_curves_that_are_no_ellipse_of_the_family(compared, name):
    inputwarnings, _, want = compared[name]
    assert want['orbilla.txt'] is not None, 'the reference wrote no report'
    flat = expected_warnings(inputwarnings, want)[1]
    assert flat >= MINFLAT[name], 'only %d such curves, the case needs %d' % (flat, MINFLAT[name])


@pytest.mark.parametrize('name', MINBLOCKS)
def test_case_shows_progress_blocks(compared, name):
    blocks = compared[name][2]['console'].count(b'Scarto quadratico medio')
    assert blocks >= MINBLOCKS[name], 'only %d progress blocks, the case needs %d' % (blocks, MINBLOCKS[name])


@pytest.mark.parametrize('name', ABOVESTART)
def test_case_ends_above_its_start(compared, name):
    assert re.search(rb'^above start: ', compared[name][2]['stderr'], re.M), 'the reference ended at or below its start'
