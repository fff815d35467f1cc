"""Starting values for orbilla worked out from the points alone.

1. Each curve of at least five points gets its own ellipse: the algebraic
   one (algebraic_fit.py), refined to the least-squares ellipse of its points,
   and from the derivatives of its distances how well its points fix that
   ellipse's centre, rotation and focal distance. An arc whose own
   least-squares ellipse does not converge (it runs off towards a parabola)
   does not fix its ellipse.
2. The family takes the centre, the rotation (as a doubled angle, so that
   half turns agree) and the square of the focal distance from the curves
   that fix their ellipses (from all when none does), each weighted by the
   inverse of its variance: a short or noisy arc counts little, a
   near-circle nothing for the rotation. Each curve's semi-major
   axis is the mean of its points' confocal coordinate in that family, so
   that a curve of fewer than five points gets one as well.
3. A least-squares fit of the family itself on the orthogonal distances
   (family_fit.py), run to convergence, starts the program's search next to
   its minimum; where it does not converge from the combination, it starts
   again from the best-fixed own ellipses. It is kept only when it lowers
   the RMS and leaves every semi-major axis above the focal distance.
4. When that fit has suspected blunders (blunders.py), the family is
   fitted again with a soft L1 loss scaled to the points' robust noise,
   which a few blunders barely move where they move least squares by
   several standard errors. Clean points keep the start of step 3.

A curve the estimate cannot use is named in a warning and left out of
steps 1 to 4, and takes its axis from the family as a curve of fewer than
five points does: one of fewer than five points, a polygon (polygons.py:
a frame on the curves' layer, which pulls the centre and the focal
distance towards its corners), and one whose own ellipse has no finite
result (a floating-point fault in its own steps, caught there). The
program still gets every curve, with that axis to start from.

Warnings say when the data do not look like one family."""
import contextlib
import itertools
import math
import re
from collections.abc import Iterator, Sequence
from dataclasses import dataclass, field

import numpy as np
from numpy.typing import ArrayLike

from .algebraic_fit import MIN_POINTS, Ellipse, fit_ellipse
from .family import Family, fold_half_turn, jacobian, length_unit, signed_distances
from .blunders import find_blunders
from .family_fit import refine
from .polygons import is_closed, polygon_sides
from ..core.fault import Fault

# A curve does not belong to the family when its own ellipse fits it so much
# better than the family's that chance cannot explain it: the drop in the sum
# of squares, per parameter the own ellipse has more (4), is beyond this
# many times the noise's variance (chance exceeds 20 with a probability of
# about 1e-16) and its own centre or focal distance differs from the
# family's by this part of its axis.
EXCESS_RATIO = 20.0
CENTRE_TOLERANCE = 0.05
FOCAL_TOLERANCE = 0.1
# An own ellipse larger than this many times its curve's extent is not fixed
# by it, even when its fit ends: the arc is nearly straight.
MAX_EXTENT_RATIO = 20.0
# The focal distance starts at least at this part of the smallest axis:
# the search's first step is a tenth of a value, so at 0 it would not move.
MIN_FOCAL_PART = 0.01
# Own ellipses the refinement starts from when it fails from the combination.
RESTARTS = 4
# The significance of the blunder test that makes the start robust.
START_SIGNIFICANCE = 1e-5
# The start of a warning of one curve, numbered from 1 as the drawing's.
CURVE_WARNING = re.compile(r"curva (\d+): ")


@dataclass(frozen=True)
class OwnEllipse:
    """A curve's own ellipse, whether its points fix it (its least-squares
    fit converged) and the variances of what the family takes from it:
    centre (2 x 2), rotation, focal distance squared."""
    ellipse: Ellipse
    fixed: bool
    squares: float        # the sum of squares of the curve's points from it
    centre_var: np.ndarray
    rotation_var: float
    focal2_var: float


@dataclass
class Estimate:
    """The family to start from, its RMS over the curves it was estimated
    from, whether the least-squares fit gave it, the curves' own ellipses
    (None for a curve left out) and the warnings. The own ellipses stay in
    the estimate's own unit of length `unit`: their variances, of unit
    noise, would overflow or vanish in the drawing's unit at 1e-300 or
    1e300."""
    family: Family
    rms: float
    refined: bool
    own_ellipses: list[OwnEllipse | None]   # per curve
    warnings: list[str] = field(default_factory=list)
    robust: bool = False    # refitted with a robust loss, for the suspected blunders
    left_out: list[int] = field(default_factory=list)   # the curves not used (from 0), their axes from the family
    unit: float = 1.0       # the power of two the own ellipses are measured in


def rms_of(fam: Family, curves: Sequence[np.ndarray]) -> float:
    d = np.concatenate(signed_distances(fam, curves))
    return float(np.sqrt(np.mean(d * d)))


def _own_ellipse(el: Ellipse, pts: np.ndarray, *, hyperbola: bool) -> OwnEllipse:
    """OwnEllipse of a curve from its algebraic ellipse; one that looks better
    like a hyperbola fixes no ellipse. The variances are
    those of unit noise: the same noise on every curve, whose size the
    weighted means do not depend on."""
    c = math.sqrt(max(el.a * el.a - el.b * el.b, 0.0))
    refined = refine(Family(c, el.cx, el.cy, el.rotation, (el.a,)), [pts])
    extent = float(np.ptp(pts, axis=0).max())
    fixed = False
    if (not hyperbola and refined is not None
            and max(abs(refined.a[0]), refined.semi_minor(0)) <= MAX_EXTENT_RATIO * extent):
        fixed = True
        el = _ellipse_of(refined)
    fam = Family(math.sqrt(max(el.a * el.a - el.b * el.b, 0.0)) or 1e-8 * el.a, el.cx, el.cy, el.rotation, (el.a,))
    jac = jacobian(fam, [pts])
    # The column of the focal distance's square instead of the distance's,
    # defined also for a circle.
    jac[:, 0] /= 2 * fam.c
    d = signed_distances(fam, [pts])[0]
    squares = float(np.sum(d * d))
    normal = jac.T @ jac
    # Scaled to a unit diagonal, and a direction the points do not fix at
    # all (the rotation of a circle) gets an enormous variance, not a fault.
    scale = np.sqrt(np.diag(normal))
    scale[scale == 0] = 1.0
    cov = np.linalg.inv(normal / np.outer(scale, scale) + 1e-12 * np.eye(len(scale))) / np.outer(scale, scale)
    return OwnEllipse(el, fixed, squares, cov[1:3, 1:3], float(cov[3, 3]), float(cov[0, 0]))


def _ellipse_of(fam: Family) -> Ellipse:
    """The one ellipse of a family of one curve, its longer axis first."""
    along, across = abs(fam.a[0]), fam.semi_minor(0)
    if along >= across:
        return Ellipse(fam.cx, fam.cy, along, across, fold_half_turn(fam.rotation))
    return Ellipse(fam.cx, fam.cy, across, along, fold_half_turn(fam.rotation + math.pi / 2))


def _confocal_axis(c: float, cx: float, cy: float, rot: float, pts: np.ndarray) -> float:
    """The semi-major axis of the family's ellipse through the points: the
    mean of each point's confocal coordinate."""
    ct, st = math.cos(rot), math.sin(rot)
    dx, dy = pts[:, 0] - cx, pts[:, 1] - cy
    p = dx * ct - dy * st
    r2 = dx * dx + dy * dy
    s = r2 + c * c
    a2 = 0.5 * (s + np.sqrt(np.maximum(s * s - 4 * c * c * p * p, 0.0)))
    return float(np.mean(np.sqrt(a2)))


def _combine(own_ellipses: list[OwnEllipse | None], curves: list[np.ndarray]) -> Family:
    """The family from the curves' own ellipses."""
    used = [p for p in own_ellipses if p is not None and p.fixed] or [p for p in own_ellipses if p is not None]
    info = sum(np.linalg.inv(p.centre_var) for p in used)
    centre = np.linalg.solve(info, sum(np.linalg.inv(p.centre_var) @ [p.ellipse.cx, p.ellipse.cy] for p in used))
    w = np.array([1.0 / p.rotation_var for p in used])
    doubled = np.array([2 * p.ellipse.rotation for p in used])
    rot = 0.5 * math.atan2(np.dot(w, np.sin(doubled)), np.dot(w, np.cos(doubled)))
    w = np.array([1.0 / p.focal2_var for p in used])
    c2 = np.array([p.ellipse.a ** 2 - p.ellipse.b ** 2 for p in used])
    c = math.sqrt(max(float(np.dot(w, c2) / np.sum(w)), 0.0))
    axes = tuple(_confocal_axis(c, centre[0], centre[1], rot, pts) if len(pts) else 0.0 for pts in curves)
    return Family(c, float(centre[0]), float(centre[1]), rot, axes)


def _warnings(st: Estimate, curves: list[np.ndarray], not_ellipses: list[int], unit: float,
              numbers: list[int]) -> list[str]:
    """The warnings, their lengths in the drawing's units: the estimate's
    are in units of `unit`; curve k is the drawing's curve numbers[k]."""
    fam = st.family
    out = [f"curva {numbers[k] + 1}: non sembra un'ellisse (la sua interpolazione algebrica non riesce o da' "
           "un'iperbole)" + ("; il suo semiasse viene dalla famiglia" if len(curves) > 1 else "")
           for k in not_ellipses]
    own = [(k, p) for k, p in enumerate(st.own_ellipses) if p is not None and p.fixed]
    # The noise from the curves' own ellipses, which an odd curve does not inflate.
    dof = sum(len(curves[k]) - MIN_POINTS for k, _ in own)
    if len(curves) > 1 and dof > 0:
        noise = sum(p.squares for _, p in own) / dof
        squares = [float(np.sum(d * d)) for d in signed_distances(fam, curves)]
        c = abs(fam.c)
        for k, p in own:
            el = p.ellipse
            if (squares[k] - p.squares) / 4 <= EXCESS_RATIO * noise:
                continue
            distance = math.hypot(el.cx - fam.cx, el.cy - fam.cy)
            focal = math.sqrt(max(el.a ** 2 - el.b ** 2, 0.0))
            if distance > CENTRE_TOLERANCE * el.a:
                out.append(f"curva {numbers[k] + 1}: il suo centro ({el.cx * unit:.3f}, {el.cy * unit:.3f}) dista "
                           f"{distance * unit:.3f} da quello della famiglia: le curve non sembrano concentriche")
            if abs(focal - c) > FOCAL_TOLERANCE * el.a:
                out.append(f"curva {numbers[k] + 1}: la sua distanza centro fuoco {focal * unit:.3f} e' lontana da "
                           f"quella della famiglia {c * unit:.3f}: le curve non sembrano confocali")
    if not own:
        which = "la curva non fissa" if len(curves) == 1 else "nessuna curva fissa"
        out.append(f"{which} da sola la sua ellisse (un arco corto o rumoroso): i valori iniziali sono incerti")
    return out


def warned_curve(warning: str) -> int | None:
    """The curve (from 0) a warning of the estimate is about; None for one
    about the whole family."""
    m = CURVE_WARNING.match(warning)
    return None if m is None else int(m.group(1)) - 1


def _starts(own_ellipses: list[OwnEllipse | None], curves: list[np.ndarray]) -> Iterator[Family]:
    """Where the refinement starts: the combined family, then, should it
    not converge there, the families of the best-fixed own ellipses."""
    yield _combine(own_ellipses, curves)
    fixed = sorted((p for p in own_ellipses if p is not None and p.fixed), key=lambda p: np.trace(p.centre_var))
    for p in fixed[:RESTARTS]:
        el = p.ellipse
        c = math.sqrt(max(el.a ** 2 - el.b ** 2, 0.0))
        yield Family(c, el.cx, el.cy, el.rotation,
                     tuple(_confocal_axis(c, el.cx, el.cy, el.rotation, pts) if len(pts) else 0.0 for pts in curves))


def estimate(curves: Sequence[ArrayLike]) -> Estimate:
    """The estimate for the curves (a list of (n_k, 2) arrays), as Estimate."""
    arrays = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in curves]
    unit = length_unit(arrays)
    est = _estimate_in_units([p / unit for p in arrays], unit)
    return Estimate(est.family.scaled(unit), est.rms * unit, est.refined, est.own_ellipses, est.warnings,
                    est.robust, est.left_out, unit)


def faults_raised() -> np.errstate:
    """A step's floating-point faults raised where they arise, so that the
    step is named and no inf or NaN is carried on."""
    return np.errstate(divide="raise", over="raise", invalid="raise", under="ignore")


def unusable(pts: np.ndarray) -> str | None:
    """Why the estimate cannot use a curve's points, in Italian after "curva
    K: ", or None when it can."""
    if len(pts) < MIN_POINTS:
        return f"ha solo {len(pts)} punt{'o' if len(pts) == 1 else 'i'}"
    sides = polygon_sides(pts)
    if sides:
        closed = ", chiusa," if is_closed(pts) else ""
        return f"e' una spezzata{closed} di {sides} lati quasi diritti, come un riquadro"
    return None


def _own_of(pts: np.ndarray) -> tuple[OwnEllipse | None, bool]:
    """A usable curve's OwnEllipse (None without an ellipse) and whether it
    does not look like an ellipse; raises FloatingPointError."""
    with faults_raised():
        el, hyperbola = fit_ellipse(pts)
        return None if el is None else _own_ellipse(el, pts, hyperbola=hyperbola), el is None or hyperbola


def _estimate_in_units(curves: list[np.ndarray], unit: float) -> Estimate:
    """The estimate for curves in units of `unit`, its warnings in the
    drawing's: from the curves it can use, the others' axes from the
    family."""
    own_ellipses: list[OwnEllipse | None] = []
    not_ellipses, left_out = [], []
    for k, pts in enumerate(curves):
        why = unusable(pts)
        own = None
        if why is None:
            try:
                own, odd = _own_of(pts)
                if odd:
                    not_ellipses.append(k)
            except FloatingPointError:
                why = "un calcolo della sua ellisse non ha un risultato finito"
        if why is not None:
            left_out.append((k, why))
        own_ellipses.append(own)
    if all(p is None for p in own_ellipses):
        few = all(len(p) < MIN_POINTS for p in curves)
        raise Fault("nessuna curva ha almeno 5 punti: servono per stimare la famiglia" if few else
                    "nessuna curva ha la forma di un'ellisse: impossibile stimare la famiglia")
    out = {k for k, _ in left_out}
    used = [k for k in range(len(curves)) if k not in out]
    best = _estimate_of([curves[k] for k in used], [own_ellipses[k] for k in used],
                        [used.index(k) for k in not_ellipses], unit, used)
    fam = best.family
    axes = dict(zip(used, fam.a))
    for k in out:
        axes[k] = _confocal_axis(fam.c, fam.cx, fam.cy, fam.rotation, curves[k]) if len(curves[k]) else 0.0
    best.family = search_start(Family(fam.c, fam.cx, fam.cy, fam.rotation, tuple(axes[k] for k in range(len(curves)))))
    best.own_ellipses = own_ellipses
    best.left_out = sorted(out)
    best.warnings = [f"curva {k + 1}: {why}: lasciata fuori dalla stima, il suo semiasse viene dalla famiglia"
                     for k, why in left_out] + best.warnings
    return best


def _estimate_of(curves: list[np.ndarray], own_ellipses: list[OwnEllipse | None], not_ellipses: list[int],
                 unit: float, numbers: list[int]) -> Estimate:
    """The estimate from the usable `curves`, which are the drawing's curves
    `numbers` (from 0), with their own ellipses."""
    starts = _starts(own_ellipses, curves)
    try:
        with faults_raised():
            first = next(starts)
            best = Estimate(first, rms_of(first, curves), False, own_ellipses)
    except FloatingPointError:
        raise Fault("le ellissi delle curve non danno una famiglia: combinate, i loro centri, rotazioni e "
                    "distanze centro fuoco non hanno un valore finito") from None
    # A start or a refinement that faults is one that does not help.
    with contextlib.suppress(FloatingPointError), faults_raised():
        for start in itertools.chain([first], starts):
            refined = refine(start, curves)
            if refined is not None and all(abs(a) > abs(refined.c) for a in refined.a):
                rms = rms_of(refined, curves)
                if rms < best.rms:
                    best = Estimate(refined, rms, True, own_ellipses)
                    break
    robust = None
    if best.refined:
        with contextlib.suppress(FloatingPointError), faults_raised():
            robust = _robust(best.family, curves)
    if robust is not None:
        best.family, best.robust = robust, True
    best.family = search_start(best.family)
    best.rms = rms_of(best.family, curves)
    best.warnings = _warnings(best, curves, not_ellipses, unit, numbers)
    return best


def _robust(fam: Family, curves: list[np.ndarray]) -> Family | None:
    """The family refitted with a loss that blunders do not pull far, when
    the least-squares family `fam` has suspected blunders; None without
    (clean points start where least squares puts them) or when the robust
    fit fails. The loss is scaled to each curve's noise among the points
    kept by the blunder test, and the fit starts from the family refitted without the
    suspects, next to its optimum."""
    # Each curve against its own noise, and a hundredth of the test's
    # significance: curves digitised with different care, or a noise scale
    # a little low by chance, are no blunders and keep the least-squares
    # start; the blunders that move a start are far beyond either.
    found = find_blunders(fam, curves, significance=START_SIGNIFICANCE)
    if not found.suspects:
        return None
    noise = np.repeat(found.last.noises, [len(p) for p in curves])
    if not np.all(noise > 0):
        return None
    fit = refine(found.family, curves, noise=noise)
    if fit is None or not all(abs(a) > abs(fit.c) for a in fit.a):
        return None
    return fit


def search_start(fam: Family) -> Family:
    """The family as the program's search starts from it: lengths positive,
    the rotation folded by half turns, and a focal distance never near 0."""
    axes = tuple(abs(a) for a in fam.a)
    smallest = min((a for a in axes if a > 0), default=1.0)
    return Family(max(abs(fam.c), MIN_FOCAL_PART * smallest), fam.cx, fam.cy, fold_half_turn(fam.rotation), axes)
