"""Curves that do not belong to the family, and what they look like.

A curve is named when its points disagree with the family far beyond the
noise, in one of three ways:
- its robust RMS is several times that of the other curves' points;
- its own ellipse fits it far better than the family's: the drop in the sum
  of squares per parameter the own ellipse has more (4) is beyond what
  chance gives with a probability of about 1e-16 (20 times the noise's
  variance), as the estimate's own check has it;
- its list jumps: the largest step between consecutive points is many times
  the typical step, and the mean residuals on its two sides differ by
  several times the noise, as two curves joined in one list do (one curve
  alone cannot be compared with others, but this way it can).
The noise is that of the other curves' points; for a curve alone, the one
from its consecutive residuals' differences, which a smooth misfit leaves
out. The tests see the points the blunder test kept, so that a few
mis-clicks do not make a curve look foreign.

A foreign curve pulls the family towards itself, so that beside it a curve
of the family can look foreign too. So each curve that looks foreign at the
fit of all is judged again against the family of the others (refitted
without it, its own axis fitted alone); of those still foreign, the one
without which the others agree best is named, the family refitted without
it, and the rest judged again.

The description says what the curve looks like: too few points, a few
nearly straight segments (a frame, a leader line), a second family (its own
ellipse follows it), two curves joined."""
import math
from collections.abc import Sequence
from dataclasses import dataclass, replace

import numpy as np
from numpy.typing import ArrayLike
from scipy.optimize import least_squares

from .algebraic_fit import MIN_POINTS, fit_ellipse
from .family import Family, jacobian, signed_distances
from .blunders import Blunders, refit
from .variance_components import robust_scale

RATIO = 3.0
OWN = 20.0
# A step this many times the median step may be where two lists meet; the
# gaps of points spread at random along an arc reach about 8.
JUMP = 10.0
# The shift of the mean residual across the jump, in noises: two curves of
# one family lie much farther apart, a misfit of the family less.
SHIFT = 6.0
# The simplification that tells straight segments: within this many times
# the noise, or this part of the curve's extent, of a chord.
STRAIGHT = 3.0
EXTENT = 1e-3
SEGMENTS = 8
CORNER = math.radians(60)
# The own ellipse that follows a curve leaves at most this many times the
# family's noise.
FOLLOWS = 2.0


@dataclass(frozen=True)
class StrayCurve:
    curve: int          # from 0
    description: str    # Italian, for the warning after "non sembra della famiglia: "

    def warning(self) -> str:
        return f"la curva {self.curve + 1} non sembra della famiglia: {self.description}"


def simplified(pts: np.ndarray, tol: float) -> list[int]:
    """The indices the Douglas-Peucker simplification of the polyline
    through `pts` keeps at tolerance `tol`: its ends and each point farther
    than tol from the chord of its piece."""
    keep = {0, len(pts) - 1}
    pieces = [(0, len(pts) - 1)]
    while pieces:
        i, j = pieces.pop()
        if j - i < 2:
            continue
        chord = pts[j] - pts[i]
        length = math.hypot(*chord)
        rel = pts[i + 1:j] - pts[i]
        if length > 0:
            off = np.abs(rel[:, 0] * chord[1] - rel[:, 1] * chord[0]) / length
        else:
            off = np.hypot(rel[:, 0], rel[:, 1])
        m = int(np.argmax(off))
        if off[m] > tol:
            keep.add(i + 1 + m)
            pieces += [(i, i + 1 + m), (i + 1 + m, j)]
    return sorted(keep)


def segments(pts: np.ndarray, noise: float) -> int:
    """The number of nearly straight segments the points lie on, or 0 when
    they do not look like a few segments meeting at corners."""
    if len(pts) < 3:
        return 0
    extent = float(np.max(np.ptp(pts, axis=0)))
    corners = pts[simplified(pts, max(STRAIGHT * noise, EXTENT * extent))]
    count = len(corners) - 1
    if count > SEGMENTS:
        return 0
    d = np.diff(corners, axis=0)
    turns = np.abs(np.angle(np.exp(1j * np.diff(np.arctan2(d[:, 1], d[:, 0])))))
    return count if count == 1 or np.max(turns) >= CORNER else 0


def jump(pts: np.ndarray, residuals: np.ndarray, noise: float) -> tuple[int, float, float, float] | None:
    """Where the list jumps between curves: the index of the point before
    the jump, the step, its ratio to the median step and the shift of the
    mean residual over its threshold; None where it does not jump, or where
    the mean residuals on both sides agree within the noise."""
    if len(pts) < 6:
        return None
    steps = np.hypot(*np.diff(pts, axis=0).T)
    j = int(np.argmax(steps))
    typical = float(np.median(steps))
    if typical == 0 or steps[j] <= JUMP * typical or min(j + 1, len(pts) - j - 1) < 3:
        return None
    shift = abs(float(np.mean(residuals[:j + 1])) - float(np.mean(residuals[j + 1:])))
    if not shift > SHIFT * noise:
        return None
    return j, float(steps[j]), float(steps[j] / typical), shift / (SHIFT * noise)


def own_fit(pts: np.ndarray, residuals: np.ndarray, noise: float) -> tuple[Family, float, float] | None:
    """The curve's own ellipse, as a family of one curve, its RMS and the
    drop over its threshold, when it fits the points far better than the
    family does."""
    if len(pts) <= MIN_POINTS or noise <= 0:
        return None
    el, hyperbola = fit_ellipse(pts)
    if el is None or hyperbola:
        return None
    own = Family(math.sqrt(max(el.a * el.a - el.b * el.b, 0.0)), el.cx, el.cy, el.rotation, (el.a,))
    d = signed_distances(own, [pts])[0]
    drop = float(np.sum(residuals * residuals) - np.sum(d * d))
    if drop / 4 <= OWN * noise * noise:
        return None
    return own, math.sqrt(float(np.mean(d * d))), drop / (4 * OWN * noise * noise)


# What the noise a curve's scale is compared with was taken from.
OTHERS = "il rumore delle altre curve"
NEIGHBOURS = "il rumore tra punti vicini"


def describe(pts: np.ndarray, kept: np.ndarray, noise: float, source: str, scale: float,
             own: tuple[Family, float, float] | None, joined: tuple[int, float, float, float] | None) -> str:
    traits = []
    if len(pts) < MIN_POINTS:
        traits.append(f"ha solo {len(pts)} punti")
    count = segments(pts[kept] if np.count_nonzero(kept) >= 3 else pts, noise)
    if count:
        traits.append(f"i suoi punti stanno su {'un tratto' if count == 1 else f'{count} tratti'} quasi "
                      "diritt" + ("o" if count == 1 else "i") + ", come un riquadro o una linea di richiamo")
    if joined is not None:
        j, step, ratio, _ = joined
        traits.append(f"tra i suoi punti {j + 1} e {j + 2} c'e' un salto di {step:.6g}, {ratio:.0f} volte il "
                      "passo tipico: sembrano due curve unite in una")
    if own is not None and own[1] <= FOLLOWS * noise and joined is None:
        fam, rms, _ = own
        traits.append(f"la sua ellisse (centro {fam.cx:.6g}, {fam.cy:.6g}, distanza centro fuoco {fam.c:.6g}) "
                      f"la segue con scarto {rms:.3g}: sembra di un'altra famiglia")
    return "; ".join(traits + [f"scarto robusto {scale:.3g}, {scale / noise:.1f} volte {source}"])


def neighbour_noise(residuals: np.ndarray) -> float:
    """The noise from the differences of consecutive residuals, which a
    misfit that changes slowly along the curve leaves out."""
    return robust_scale(np.diff(residuals)) / math.sqrt(2) if len(residuals) > 1 else 0.0


@dataclass(frozen=True)
class _Verdict:
    strength: float      # how far beyond its threshold the strongest test puts it (above 1: named)
    description: str
    noise: float = 0.0   # the others' noise it was judged against


def _judge(pts: np.ndarray, kept: np.ndarray, residuals: np.ndarray, noise: float) -> _Verdict:
    """One curve against the noise of the others (0 for none)."""
    scale = robust_scale(residuals)
    clean = residuals[kept]
    if noise <= 0:
        own_noise = neighbour_noise(clean)
        joined = jump(pts[kept], clean, own_noise) if own_noise > 0 else None
        if joined is None:
            return _Verdict(0.0, "")
        return _Verdict(joined[3], describe(pts, kept, own_noise, NEIGHBOURS, scale, None, joined))
    own = own_fit(pts[kept], clean, noise)
    joined = jump(pts[kept], clean, noise)
    strength = max(scale / (RATIO * noise), 0.0 if own is None else own[2], 0.0 if joined is None else joined[3])
    return _Verdict(strength, describe(pts, kept, noise, OTHERS, scale, own, joined), noise)


def _others_noise(residuals: list[np.ndarray], kept: list[np.ndarray], k: int) -> float:
    others = [r[m] for j, (r, m) in enumerate(zip(residuals, kept)) if j != k]
    return robust_scale(np.concatenate(others)) if others else 0.0


def _axis_alone(family: Family, k: int, pts: np.ndarray) -> Family:
    """The family with curve k's axis fitted to `pts` alone."""
    def with_axis(x: np.ndarray) -> Family:
        return replace(family, a=family.a[:k] + (float(x[0]),) + family.a[k + 1:])

    def one(x: np.ndarray) -> Family:
        return replace(family, a=(float(x[0]),))

    if len(pts) == 0:
        return family
    with np.errstate(all="ignore"):
        fit = least_squares(lambda x: signed_distances(one(x), [pts])[0], [abs(family.a[k])],
                            jac=lambda x: jacobian(one(x), [pts])[:, 4:], method="lm", xtol=1e-12, ftol=1e-12)
    return with_axis(fit.x) if fit.status > 0 and np.all(np.isfinite(fit.x)) else family


def _without(family: Family, curves: list[np.ndarray], kept: list[np.ndarray],
             k: int) -> tuple[Family, _Verdict] | None:
    """The family of the kept points of the curves other than k, and curve
    k judged against it."""
    rest = [p[m] if j != k else p[:0] for j, (p, m) in enumerate(zip(curves, kept))]
    others = refit(family, rest)
    if others is None:
        return None
    pts = curves[k][kept[k]] if np.any(kept[k]) else curves[k]
    at = _axis_alone(others, k, pts)
    residuals = signed_distances(at, curves)
    return others, _judge(curves[k], kept[k], residuals[k], _others_noise(residuals, kept, k))


def stray_curves(family: Family, points: Sequence[ArrayLike], blunders: Blunders) -> list[StrayCurve]:
    """The curves among `points` ((n_k, 2) arrays, as tested for `blunders`)
    that do not belong to `family`, the family refitted without the
    suspects."""
    curves = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points]
    kept = [m.copy() for m in blunders.kept]
    named: dict[int, str] = {}
    while len(named) < len(curves):
        # A named curve is no longer one of the others.
        live = [m if j not in named else np.zeros_like(m) for j, m in enumerate(kept)]
        residuals = signed_distances(family, curves)
        left = [k for k in range(len(curves)) if k not in named]
        # A curve that holds most points pulls the family so far that the
        # others' noise hides it: a jump against its own noise makes it
        # suspect too.
        suspect = {k: _judge(curves[k], live[k], residuals[k], _others_noise(residuals, live, k)) for k in left}
        suspect = {k: v for k, v in suspect.items()
                   if v.strength > 1.0 or _judge(curves[k], live[k], residuals[k], 0.0).strength > 1.0}
        if not suspect:
            break
        if len(left) == 1:
            worst, verdict, family_after = left[0], suspect[left[0]], family
            if verdict.strength <= 1.0:
                break
        else:
            judged = {k: r for k in suspect if (r := _without(family, curves, live, k)) is not None}
            judged = {k: r for k, r in judged.items() if r[1].strength > 1.0}
            if not judged:
                break
            # The curve without which the others agree best: beside a
            # foreign curve a curve of the family looks foreign only
            # against a family that the foreign one still pulls.
            worst = min(judged, key=lambda k: judged[k][1].noise)
            family_after, verdict = judged[worst]
        named[worst] = verdict.description
        family = family_after
    return [StrayCurve(k, named[k]) for k in sorted(named)]
