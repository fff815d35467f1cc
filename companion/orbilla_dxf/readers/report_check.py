"""A report checked before it is trusted: from its final values and the
points of its tables, what it states is worked out again (each semi-minor
axis, each point's residual, each curve's RMS and the whole fit's) and a
report that disagrees, edited by hand or put together from two runs, is
refused naming its first line that does.

The signs are those orbilla writes, each point's mark its class by its
residual and the RMS, and what the report repeats of its input (the
name, the points, the starting values) agrees with the rest
(readers/report_echo_check.py).

The report prints lengths with 9 decimals, coordinates with 6 and at most
18 significant digits: each comparison allows what that rounding can move
the value, through the derivatives of the residuals for the parameters,
and nothing more, so that an edit of a value beyond its last digits or two
shows."""
from __future__ import annotations

import math
from collections.abc import Iterator, Sequence

import numpy as np

from ..core.fault import Fault
from ..core.read_once import read_once
from ..model.family import Family, foot_angles, jacobian, length_unit, signed_distances
from .printed_rounding import allowance, written
from .report_echo_check import check_echoes
from .report import FINAL_DECIMALS, FINAL_TITLE, POINT_DECIMALS, Report, coordinates, read_report, report_lines


class Lines:
    """The line number (from 1) of every value the report states, from the
    layout orbilla writes after the title of the final values."""

    def __init__(self, lines: Sequence[str], npt: Sequence[int]) -> None:
        first = list(lines).index(FINAL_TITLE)
        n = len(npt)
        self.rms = first + 2
        self.shared = {"c": first + 4, "cx": first + 5, "cy": first + 6, "rotation_deg_cw": first + 7}
        self.a = [first + 8 + 2 * k for k in range(n)]
        self.b = [first + 9 + 2 * k for k in range(n)]
        self.rows: list[list[int]] = []
        self.curve_rms: list[int] = []
        start = first + 8 + 2 * n + 1   # the table's title
        for count in npt:
            self.rows.append([start + 2 + j for j in range(count)])
            self.curve_rms.append(start + 2 + count)
            start += count + 4
        self.end = start - 1            # the last line of a whole report


# A line of the report and what is wrong with it.
Finding = tuple[int, str]


def check_values(rep: Report, at: Lines) -> Iterator[Finding]:
    values = [(at.rms, rep.rms)] + [(at.shared[k], v) for k, v in rep.shared.items()]
    values += list(zip(at.a, rep.a)) + list(zip(at.b, rep.b))
    for line, v in values:
        if not math.isfinite(v):
            yield line, f"il valore {v} non e' un numero finito"


def minor_bounds(a: float, c: float) -> tuple[float, float]:
    """The least and the largest sqrt(|a*a - c*c|) for a and c anywhere in
    their printed half-units, squared in a power of two of their size so
    that axes from 1e154 on do not overflow."""
    scale = 2.0 ** math.frexp(max(abs(a), abs(c)))[1] if max(abs(a), abs(c)) > 0 else 1.0
    ha, hc = allowance(a, FINAL_DECIMALS) / scale, allowance(c, FINAL_DECIMALS) / scale
    a, c = abs(a) / scale, abs(c) / scale
    low, high = max(a - ha, 0.0) ** 2 - (c + hc) ** 2, (a + ha) ** 2 - max(c - hc, 0.0) ** 2
    squares = sorted((abs(low), abs(high)))
    least = 0.0 if low <= 0 <= high else squares[0]
    return math.sqrt(least) * scale, math.sqrt(squares[1]) * scale


def check_minor_axes(rep: Report, at: Lines) -> Iterator[Finding]:
    c = rep.shared["c"]
    for k, (a, b) in enumerate(zip(rep.a, rep.b)):
        least, largest = minor_bounds(a, c)
        hb = allowance(b, FINAL_DECIMALS)
        if not least - hb <= b <= largest + hb:
            worked = math.sqrt(abs(a - c)) * math.sqrt(abs(a) + abs(c))
            yield at.b[k], (f"il semiasse minore della curva {k + 1} e' {b:.9f}, ma dal semiasse maggiore e "
                            f"dalla distanza dal fuoco viene {worked:.9f}")


def parameter_half_units(rep: Report) -> np.ndarray:
    s = rep.shared
    shared = [allowance(s["c"], FINAL_DECIMALS), allowance(s["cx"], FINAL_DECIMALS),
              allowance(s["cy"], FINAL_DECIMALS), math.radians(allowance(s["rotation_deg_cw"], FINAL_DECIMALS))]
    return np.array(shared + [allowance(a, FINAL_DECIMALS) for a in rep.a])


# How orbilla's foot-point iteration ends: at the midpoint of a bracket on
# the parametric angle this wide, or at once where its function is this
# small (in the drawing's units squared); a frame coordinate below ON_AXIS
# (drawing units) inside the vertex's centre of curvature is moved NUDGE
# times the other semi-axis off the axis.
FOOT_WIDTH = 1e-8
FOOT_ACCEPT = 1e-20
ON_AXIS = 1e-10
NUDGE = 1e-8


def foot_slack(family: Family, points: Sequence[np.ndarray], worked: np.ndarray) -> np.ndarray:
    """How far orbilla's residual of each point may lie from its distance
    `worked` (all points, in curve order), since its iteration stops near
    the foot point's angle, not on it: the residual is the point's
    projection on the normal there. A normal turned by an angle from the
    foot's shortens the distance by its cosine, and the foot moves along a
    chord, across the normal by at most the chord times the angle's sine.
    Next to nothing on an ordinary ellipse; on a nearly flat one, whose
    normal turns a/b times faster, seen from far off, most of the residual
    (one coordinate of 1e40 pulls a family that far)."""
    f = foot_angles(family, points)
    A, B, t, x, y = f.A, f.B, f.t, np.abs(f.p), np.abs(f.q)
    d = np.abs(worked) / f.unit
    s, c = np.sin(t), np.cos(t)
    slope = A * c * x + B * s * y - (A - B) * (A + B) * (c - s) * (c + s)
    with np.errstate(divide="ignore", over="ignore"):
        # In the drawing's units the slope is unit^2 times this; in logs,
        # since at 1e-300 that vanishes and the angle's allowance is all.
        accepted = math.log10(FOOT_ACCEPT) - 2 * math.log10(f.unit) - np.log10(np.abs(slope))
        axis = ON_AXIS / f.unit
    dt = np.maximum(FOOT_WIDTH / 2, 10.0 ** np.minimum(accepted, 1.0))

    def normal(angle: np.ndarray) -> np.ndarray:
        return np.arctan2(A * np.sin(angle), B * np.cos(angle))

    ends = (np.clip(t - dt, 0.0, math.pi / 2), np.clip(t + dt, 0.0, math.pi / 2))
    turn = np.minimum(np.maximum(*(np.abs(normal(e) - normal(t)) for e in ends)), math.pi / 2)
    chord = np.maximum(A, B) * np.minimum(dt, 2.0)
    slack = d * (1.0 - np.cos(turn)) + chord * np.sin(turn)
    # A point moved off an axis is measured as the point it was moved to.
    off_x = (y < axis) & (A * x < (A - B) * (A + B)) & (B > 0)
    off_y = (x < axis) & (B * y < (B - A) * (B + A)) & (B > 0)
    slack += np.where(off_x, 2 * (y + NUDGE * B), 0.0) + np.where(off_y, 2 * (x + NUDGE * A), 0.0)
    return slack * f.unit


def check_residuals(rep: Report, at: Lines) -> Iterator[Finding]:
    points = [coordinates(t) for t in rep.points]
    # In the power of two above the drawing's size and the family's,
    # exactly, so that a drawing of any size neither overflows nor
    # underflows.
    unit = length_unit(points, rep.family())
    family: Family = rep.family().scaled(1 / unit)
    scaled = [p / unit for p in points]
    try:
        with np.errstate(divide="raise", over="raise", invalid="raise", under="ignore"):
            worked = [d * unit for d in signed_distances(family, scaled)]
            derivatives = jacobian(family, scaled)
            # A length's derivative is unitless; the rotation's is a length.
            derivatives[:, 3] *= unit
            slack = np.abs(derivatives) @ parameter_half_units(rep)
            slack += foot_slack(rep.family(), points, np.concatenate(worked) if worked else np.zeros(0))
    except (FloatingPointError, ValueError):
        yield at.rms, "i valori finali non danno gli scarti dei punti"
        return
    i = 0
    for k, (table, residuals) in enumerate(zip(rep.points, worked)):
        for j, (row, r) in enumerate(zip(table, residuals)):
            printed = float(row.residual)
            hx = allowance(float(row.x), POINT_DECIMALS) + allowance(float(row.y), POINT_DECIMALS)
            tol = slack[i] + hx + allowance(printed, FINAL_DECIMALS) + 1e-12 * (abs(printed) + hx)
            i += 1
            if not abs(printed - r) <= tol:
                yield at.rows[k][j], (f"lo scarto del punto {j + 1} della curva {k + 1} e' "
                                      f"{written(printed, FINAL_DECIMALS)}, ma dai valori finali e dal punto viene "
                                      f"{written(r, FINAL_DECIMALS)}")


def rms(values: Sequence[float]) -> float:
    """The root mean square, its squares taken in the power of two above
    the largest value, exactly, so that residuals of any size neither
    overflow nor underflow."""
    big = max((abs(v) for v in values), default=0.0)
    if not 0 < big < math.inf:
        return big
    # From 2^1023 up the power above is no double: the one below it serves.
    scale = math.ldexp(1.0, min(math.frexp(big)[1], 1023))
    return math.sqrt(math.fsum((v / scale) ** 2 for v in values) / len(values)) * scale


def check_rms(rep: Report, at: Lines) -> Iterator[Finding]:
    """The RMS lines against the residuals as printed, each within its
    half-unit: the RMS of values each off by at most h is off by at most h.
    From 1e36 on a residual is printed with an exponent, and its half-unit
    grows with it."""
    printed = [[float(p.residual) for p in t] for t in rep.points]

    def slack(values: Sequence[float]) -> float:
        return 2 * max(allowance(v, FINAL_DECIMALS) for v in values)

    for k, (values, stated) in enumerate(zip(printed, rep.curve_rms)):
        if values and not abs(rms(values) - stated) <= slack(values) + allowance(stated, FINAL_DECIMALS):
            yield at.curve_rms[k], (f"lo scarto della curva {k + 1} e' {stated:.9f}, ma dagli scarti dei suoi "
                                    f"punti viene {rms(values):.9f}")
    every = [v for values in printed for v in values]
    if every and not abs(rms(every) - rep.rms) <= slack(every) + allowance(rep.rms, FINAL_DECIMALS):
        yield at.rms, f"lo scarto quadratico medio e' {rep.rms:.9f}, ma dagli scarti dei punti viene {rms(every):.9f}"


def check_signs(rep: Report, at: Lines) -> Iterator[Finding]:
    """orbilla writes the focal distance, the axes and the RMS as their
    sizes: a minus sign (even before 0) is not its."""
    values = [(at.rms, "lo scarto quadratico medio", rep.rms),
              (at.shared["c"], "la distanza fuoco centro", rep.shared["c"])]
    for k in range(len(rep.npt)):
        values += [(at.a[k], f"il semiasse maggiore della curva {k + 1}", rep.a[k]),
                   (at.b[k], f"il semiasse minore della curva {k + 1}", rep.b[k]),
                   (at.curve_rms[k], f"lo scarto della curva {k + 1}", rep.curve_rms[k])]
    for line, what, v in values:
        if math.copysign(1.0, v) < 0:
            yield line, f"{what} e' {written(v, FINAL_DECIMALS)}, ma orbilla scrive questo valore senza segno"


# A point's class by its mark: how many times the RMS its residual
# exceeds at least and at most (a residual of exactly the RMS is near,
# one of exactly twice it middle), and what is wrong with a mark beyond.
CLASS_BOUNDS = {"near": (0.0, 1.0), "middle": (1.0, 2.0), "far": (2.0, math.inf)}
MISMARKED = {"near": "non e' segnato, ma il suo scarto {} supera lo scarto quadratico medio {}",
             "middle": "e' segnato '*', ma il suo scarto {} non e' tra una e due volte lo scarto quadratico medio {}",
             "far": "e' segnato '**', ma il suo scarto {} non supera il doppio dello scarto quadratico medio {}"}


def check_classes(rep: Report, at: Lines) -> Iterator[Finding]:
    """Each point's mark against its residual and the RMS, both as
    printed: a mark is refused only when no values within their printed
    digits give it."""
    sqm, hs = rep.rms, allowance(rep.rms, FINAL_DECIMALS)
    for k, table in enumerate(rep.points):
        for j, row in enumerate(table):
            r = abs(float(row.residual))
            hr = allowance(r, FINAL_DECIMALS)
            low, high = CLASS_BOUNDS[row.class_name]
            if r + hr < low * (sqm - hs) or r - hr > high * (sqm + hs):
                yield at.rows[k][j], f"il punto {j + 1} della curva {k + 1} " + MISMARKED[row.class_name].format(
                    row.residual, written(sqm, FINAL_DECIMALS))


@read_once
def check_report(path: str, rep: Report) -> None:
    """Refuses the report read from `path` as `rep`, naming its first line
    that disagrees, when a value it states is not what its final values
    and points give, when text follows its last table, or when what it
    repeats of its input is not what it holds or not as orbilla writes it."""
    lines = report_lines(path).lines
    at = Lines(lines, rep.npt)
    findings: list[Finding] = []
    if len(lines) > at.end:
        findings.append((at.end + 1, "dopo l'ultima tabella c'e' altro testo"))
    findings += check_values(rep, at)
    # Worked out only from finite values.
    if not findings:
        for check in (check_signs, check_classes, check_minor_axes, check_rms, check_residuals):
            findings += check(rep, at)
    # The echoes last: a row edited in a table disagrees with its echo
    # too, but it is the row that is wrong.
    if not findings:
        findings = check_echoes(rep, lines)
    if findings:
        line, what = min(findings)
        raise Fault(f"'{path}', riga {line}: {what}: il rapporto e' stato modificato o non e' di una sola "
                    "corsa, e non viene usato")


def read_checked_report(path: str) -> Report:
    """The report at `path`, read and checked."""
    rep = read_report(path)
    check_report(path, rep)
    return rep
