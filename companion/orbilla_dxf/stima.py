"""Starting values for orbilla worked out from the points alone.

1. Each curve of at least five points gets its own ellipse: the algebraic
   one (algebrica.py), refined to the least-squares ellipse of its points,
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
   (famiglia.py), run to convergence, starts the program's search next to
   its minimum; where it does not converge from the combination, it starts
   again from the best-fixed own ellipses. It is kept only when it lowers
   the RMS and leaves every semi-major axis above the focal distance.

Warnings say when the data do not look like one family."""
import math
from collections.abc import Iterator, Sequence
from dataclasses import dataclass, field

import numpy as np
from numpy.typing import ArrayLike
from scipy.optimize import least_squares

from .algebrica import MINIMO, Ellisse, ellisse
from .famiglia import Famiglia, jacobiano, mezzogiro, scarti, unita
from .guasto import Guasto

# A curve does not belong to the family when its own ellipse fits it so much
# better than the family's that chance cannot explain it: the drop in the sum
# of squares, per parameter the own ellipse has more (4), is beyond this
# many times the noise's variance (chance exceeds 20 with a probability of
# about 1e-16) and its own centre or focal distance differs from the
# family's by this part of its axis.
SCARTO = 20.0
CENTRI = 0.05
FUOCHI = 0.1
# An own ellipse larger than this many times its curve's extent is not fixed
# by it, even when its fit ends: the arc is nearly straight.
ESTESO = 20.0
# The focal distance starts at least at this part of the smallest axis:
# the search's first step is a tenth of a value, so at 0 it would not move.
FUOCOMINIMO = 0.01
# Own ellipses the refinement starts from when it fails from the combination.
RIPARTENZE = 4


@dataclass(frozen=True)
class Propria:
    """A curve's own ellipse, whether its points fix it (its least-squares
    fit converged) and the variances of what the family takes from it:
    centre (2 x 2), rotation, focal distance squared."""
    ellisse: Ellisse
    fissata: bool
    quadrati: float        # the sum of squares of the curve's points from it
    centro: np.ndarray
    rotazione: float
    fuoco2: float


@dataclass
class Stima:
    """The family to start from, its RMS, whether the least-squares fit gave
    it, the curves' own ellipses and the warnings."""
    famiglia: Famiglia
    sqm: float
    raffinata: bool
    proprie: list[Propria | None]   # per curve
    avvisi: list[str] = field(default_factory=list)


def sqm(fam: Famiglia, curve: Sequence[np.ndarray]) -> float:
    d = np.concatenate(scarti(fam, curve))
    return float(np.sqrt(np.mean(d * d)))


def _propria(el: Ellisse, pts: np.ndarray, *, hyperbola: bool) -> Propria:
    """Propria of a curve from its algebraic ellipse; one that looks better
    like a hyperbola fixes no ellipse. The variances are
    those of unit noise: the same noise on every curve, whose size the
    weighted means do not depend on."""
    c = math.sqrt(max(el.a * el.a - el.b * el.b, 0.0))
    refined = _raffina(Famiglia(c, el.cx, el.cy, el.rotazione, (el.a,)), [pts])
    extent = float(np.ptp(pts, axis=0).max())
    fixed = not hyperbola and refined is not None and max(abs(refined.a[0]), refined.semiminore(0)) <= ESTESO * extent
    if fixed:
        el = _ellisse(refined)
    fam = Famiglia(math.sqrt(max(el.a * el.a - el.b * el.b, 0.0)) or 1e-8 * el.a, el.cx, el.cy, el.rotazione, (el.a,))
    jac = jacobiano(fam, [pts])
    # The column of the focal distance's square instead of the distance's,
    # defined also for a circle.
    jac[:, 0] /= 2 * fam.c
    d = scarti(fam, [pts])[0]
    squares = float(np.sum(d * d))
    normal = jac.T @ jac
    # Scaled to a unit diagonal, and a direction the points do not fix at
    # all (the rotation of a circle) gets an enormous variance, not a fault.
    scale = np.sqrt(np.diag(normal))
    scale[scale == 0] = 1.0
    cov = np.linalg.inv(normal / np.outer(scale, scale) + 1e-12 * np.eye(len(scale))) / np.outer(scale, scale)
    return Propria(el, fixed, squares, cov[1:3, 1:3], float(cov[3, 3]), float(cov[0, 0]))


def _ellisse(fam: Famiglia) -> Ellisse:
    """The one ellipse of a family of one curve, its longer axis first."""
    along, across = abs(fam.a[0]), fam.semiminore(0)
    if along >= across:
        return Ellisse(fam.cx, fam.cy, along, across, mezzogiro(fam.rotazione))
    return Ellisse(fam.cx, fam.cy, across, along, mezzogiro(fam.rotazione + math.pi / 2))


def _confocale(c: float, cx: float, cy: float, rot: float, pts: np.ndarray) -> float:
    """The semi-major axis of the family's ellipse through the points: the
    mean of each point's confocal coordinate."""
    ct, st = math.cos(rot), math.sin(rot)
    dx, dy = pts[:, 0] - cx, pts[:, 1] - cy
    p = dx * ct - dy * st
    r2 = dx * dx + dy * dy
    s = r2 + c * c
    a2 = 0.5 * (s + np.sqrt(np.maximum(s * s - 4 * c * c * p * p, 0.0)))
    return float(np.mean(np.sqrt(a2)))


def _combina(proprie: list[Propria | None], curve: list[np.ndarray]) -> Famiglia:
    """The family from the curves' own ellipses."""
    used = [p for p in proprie if p is not None and p.fissata] or [p for p in proprie if p is not None]
    info = sum(np.linalg.inv(p.centro) for p in used)
    centre = np.linalg.solve(info, sum(np.linalg.inv(p.centro) @ [p.ellisse.cx, p.ellisse.cy] for p in used))
    w = np.array([1.0 / p.rotazione for p in used])
    doubled = np.array([2 * p.ellisse.rotazione for p in used])
    rot = 0.5 * math.atan2(np.dot(w, np.sin(doubled)), np.dot(w, np.cos(doubled)))
    w = np.array([1.0 / p.fuoco2 for p in used])
    c2 = np.array([p.ellisse.a ** 2 - p.ellisse.b ** 2 for p in used])
    c = math.sqrt(max(float(np.dot(w, c2) / np.sum(w)), 0.0))
    axes = tuple(_confocale(c, centre[0], centre[1], rot, pts) if len(pts) else 0.0 for pts in curve)
    return Famiglia(c, float(centre[0]), float(centre[1]), rot, axes)


def _modello(x: np.ndarray) -> tuple[Famiglia, Famiglia, np.ndarray | None]:
    """The family of the refinement's parameters x = (u, cx, cy, rotation,
    a_1 ... a_n) and the derivatives of the family's parameters that its
    own derivatives are taken to.

    u is the square of the focal distance with a sign: below 0 the focal
    axis lies across, a turn of 90 degrees, with focal distance sqrt(-u)
    and semi-major axes sqrt(a_k^2 - u). Through u the near-circles are
    smooth: in the focal distance itself every circle is a stationary point
    (the distances depend on its square), where a fit stops with the
    rotation anywhere."""
    u, cx, cy, rot = (float(v) for v in x[:4])
    a = np.asarray(x[4:], dtype=np.float64)
    c = math.sqrt(abs(u))
    # At a circle the derivative with respect to u is the limit of the one
    # with respect to c over 2c: taken at a focal distance too small to
    # change any distance.
    ceff = max(c, 1e-100 * max(float(np.max(np.abs(a))), 1.0))
    if u >= 0:
        return Famiglia(c, cx, cy, rot, tuple(a)), Famiglia(ceff, cx, cy, rot, tuple(a)), None
    along = np.sqrt(a * a - u)
    turned = rot + math.pi / 2
    return (Famiglia(c, cx, cy, turned, tuple(along)), Famiglia(ceff, cx, cy, turned, tuple(along)), a / along)


def _raffina(fam: Famiglia, curve: list[np.ndarray]) -> Famiglia | None:
    """The least-squares family from `fam`, or None when the fit does not
    converge or the points do not fix the parameters."""
    n = len(fam.a)
    if sum(len(p) for p in curve) < 4 + n:
        return None

    def residuals(x: np.ndarray) -> np.ndarray:
        return np.concatenate(scarti(_modello(x)[1], curve))

    def derivatives(x: np.ndarray) -> np.ndarray:
        _, at, ratio = _modello(x)
        jac = jacobiano(at, curve)
        jac[:, 0] /= 2 * at.c
        if ratio is not None:
            # u < 0: c = sqrt(-u) and a'_k = sqrt(a_k^2 - u) both move with u.
            jac[:, 0] = -jac[:, 0] - jac[:, 4:] @ (0.5 / np.asarray(at.a))
            jac[:, 4:] *= ratio
        return jac

    x0 = np.array([fam.c * abs(fam.c), fam.cx, fam.cy, fam.rotazione, *fam.a])
    with np.errstate(all="ignore"):
        fit = least_squares(residuals, x0, jac=derivatives, method="lm", x_scale="jac",
                            xtol=1e-12, ftol=1e-12, gtol=1e-12, max_nfev=200 * (4 + n))
    if fit.status <= 0 or not np.all(np.isfinite(fit.x)):
        return None
    return _modello(fit.x)[0]


def _avvisi(st: Stima, curve: list[np.ndarray], nonellissi: list[int], unita: float) -> list[str]:
    """The warnings, their lengths in the drawing's units: the estimate's
    are in units of `unita`."""
    fam = st.famiglia
    out = [f"curva {k + 1}: non sembra un'ellisse (la sua interpolazione algebrica non riesce o da' "
           "un'iperbole)" + ("; il suo semiasse viene dalla famiglia" if len(curve) > 1 else "")
           for k in nonellissi]
    own = [(k, p) for k, p in enumerate(st.proprie) if p is not None and p.fissata]
    # The noise from the curves' own ellipses, which an odd curve does not inflate.
    dof = sum(len(curve[k]) - MINIMO for k, _ in own)
    if len(curve) > 1 and dof > 0:
        noise = sum(p.quadrati for _, p in own) / dof
        squares = [float(np.sum(d * d)) for d in scarti(fam, curve)]
        c = abs(fam.c)
        for k, p in own:
            el = p.ellisse
            if (squares[k] - p.quadrati) / 4 <= SCARTO * noise:
                continue
            distance = math.hypot(el.cx - fam.cx, el.cy - fam.cy)
            focal = math.sqrt(max(el.a ** 2 - el.b ** 2, 0.0))
            if distance > CENTRI * el.a:
                out.append(f"curva {k + 1}: il suo centro ({el.cx * unita:.3f}, {el.cy * unita:.3f}) dista "
                           f"{distance * unita:.3f} da quello della famiglia: le curve non sembrano concentriche")
            if abs(focal - c) > FUOCHI * el.a:
                out.append(f"curva {k + 1}: la sua distanza centro fuoco {focal * unita:.3f} e' lontana da quella "
                           f"della famiglia {c * unita:.3f}: le curve non sembrano confocali")
    if not own:
        which = "la curva non fissa" if len(curve) == 1 else "nessuna curva fissa"
        out.append(f"{which} da sola la sua ellisse (un arco corto o rumoroso): i valori iniziali sono incerti")
    return out


def _partenze(proprie: list[Propria | None], curve: list[np.ndarray]) -> Iterator[Famiglia]:
    """Where the refinement starts: the combined family, then, should it
    not converge there, the families of the best-fixed own ellipses."""
    yield _combina(proprie, curve)
    fixed = sorted((p for p in proprie if p is not None and p.fissata), key=lambda p: np.trace(p.centro))
    for p in fixed[:RIPARTENZE]:
        el = p.ellisse
        c = math.sqrt(max(el.a ** 2 - el.b ** 2, 0.0))
        yield Famiglia(c, el.cx, el.cy, el.rotazione,
                       tuple(_confocale(c, el.cx, el.cy, el.rotazione, pts) if len(pts) else 0.0 for pts in curve))


def _propriaingrandita(p: Propria | None, k: float) -> Propria | None:
    """A curve's own ellipse with lengths k times as long, its variances
    still those of unit noise: the centre's are unchanged, the rotation's
    divided and the focal distance squared's multiplied by k squared."""
    if p is None:
        return None
    el = p.ellisse
    return Propria(Ellisse(el.cx * k, el.cy * k, el.a * k, el.b * k, el.rotazione), p.fissata, p.quadrati * k * k,
                   p.centro, p.rotazione / (k * k), p.fuoco2 * k * k)


def stima(curve: Sequence[ArrayLike]) -> Stima:
    """The estimate for the curves (a list of (n_k, 2) arrays), as Stima."""
    curve = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in curve]
    unit = unita(curve)
    est = _instima([p / unit for p in curve], unit)
    return Stima(est.famiglia.scalata(unit), est.sqm * unit, est.raffinata,
                 [_propriaingrandita(p, unit) for p in est.proprie], est.avvisi)


def _instima(curve: list[np.ndarray], unita: float) -> Stima:
    """The estimate for curves in units of `unita`, its warnings in the
    drawing's."""
    proprie, nonellissi = [], []
    for k, pts in enumerate(curve):
        el, hyperbola = ellisse(pts)
        if len(pts) >= MINIMO and (el is None or hyperbola):
            nonellissi.append(k)
        proprie.append(None if el is None else _propria(el, pts, hyperbola=hyperbola))
    if all(p is None for p in proprie):
        few = all(len(p) < MINIMO for p in curve)
        raise Guasto("nessuna curva ha almeno 5 punti: servono per stimare la famiglia" if few else
                     "nessuna curva ha la forma di un'ellisse: impossibile stimare la famiglia")
    best = None
    for start in _partenze(proprie, curve):
        if best is None:
            best = Stima(start, sqm(start, curve), False, proprie)
        refined = _raffina(start, curve)
        if refined is not None and all(abs(a) > abs(refined.c) for a in refined.a):
            rms = sqm(refined, curve)
            if rms < best.sqm:
                best = Stima(refined, rms, True, proprie)
                break
    best.famiglia = avvio(best.famiglia)
    best.sqm = sqm(best.famiglia, curve)
    best.avvisi = _avvisi(best, curve, nonellissi, unita)
    return best


def avvio(fam: Famiglia) -> Famiglia:
    """The family as the program's search starts from it: lengths positive,
    the rotation folded by half turns, and a focal distance never near 0."""
    axes = tuple(abs(a) for a in fam.a)
    smallest = min((a for a in axes if a > 0), default=1.0)
    return Famiglia(max(abs(fam.c), FUOCOMINIMO * smallest), fam.cx, fam.cy, mezzogiro(fam.rotazione), axes)
