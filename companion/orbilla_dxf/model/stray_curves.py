"""Curves that do not belong to the family, and what they look like.

A curve that is only noisier than the others belongs to the family: each
curve is judged against its own noise, never against the others'. It is
named in one of three ways:
- its own ellipse fits it far better than the family's: a likelihood-ratio
  test of the curve given its own centre, rotation and focal distance, at
  the family fitted with each curve weighted by its own noise (its variance
  component), linearised there. The drop of the curve's sum of squares, per
  parameter gained, over its own noise is Fisher's F, beyond the critical
  value at SIGNIFICANCE for the whole family, split over its curves. The
  noise is that of its consecutive residuals' differences, which a smooth
  misfit leaves out, so that a foreign curve does not hide behind its own
  misfit;
- its list jumps: the largest step between consecutive points is many times
  the typical step, and the mean residuals on its two sides differ by
  several times that noise, as two curves joined in one list do;
- its shape is not a curve, and it lies far off the family: a few nearly
  straight segments (a frame, a leader line), or too few points for an
  ellipse of its own, whose robust RMS is FAR times the noise of the
  noisiest other curve that has a noise of its own (from its neighbours'
  differences, which a family pulled off it leaves out). Four points of an arc also
  lie on three segments meeting at corners, so the shape alone names
  nothing.
The tests see the points the blunder test kept, so that a few mis-clicks
do not make a curve look foreign.

A foreign curve pulls the family towards itself, so that beside it a curve
of the family can look foreign too. So of the curves that look foreign, the
one without which the others agree best (the fewest still look foreign,
then the least) is named, the family refitted without it, and the rest
judged again.

The description says what the curve looks like: too few points, a few
nearly straight segments, a second family (its own ellipse follows it),
two curves joined."""
import math
from collections.abc import Sequence
from dataclasses import dataclass

import numpy as np
from numpy.typing import ArrayLike
from scipy.stats import f as fisher

from .algebraic_fit import MIN_POINTS, fit_ellipse
from .family import Family, jacobian, length_unit, signed_distances
from .blunders import Blunders, find_blunders, refit
from .variance_components import components, residuals_at, robust_scale

# The whole family's significance, split over its curves.
SIGNIFICANCE = 0.001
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
# A frame lies this many times the noisiest curve's noise off the family:
# the curves of one family differ in noise up to about tenfold, and the
# robust scale of four points reaches 2.4 times their noise once in a
# thousand; a sheet's border lies a good part of the drawing away (over 30
# times the noise in the tests' frames).
FAR = 25.0
# The own ellipse that follows a curve leaves at most this many times the
# curve's noise.
FOLLOWS = 2.0
# Consecutive residuals' differences, robustly scaled, vary as a plain RMS
# of about this part of them.
NEIGHBOUR_EFFICIENCY = 0.5
# Singular values of the curve's own parameters, beyond what the family
# already fits, below this part of the largest are directions it does not
# fix (the rotation of a circle).
RANK = 1e-8
# Residuals below this part of the drawing's length unit are the rounding
# of exact points: no noise to judge a curve against.
ROUNDING = 1e-12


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
            # Across the unit chord: the product of two lengths of 1e155 would overflow.
            off = np.abs(rel[:, 0] * (chord[1] / length) - rel[:, 1] * (chord[0] / length))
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


def own_ellipse(pts: np.ndarray) -> tuple[Family, float] | None:
    """The curve's own ellipse, as a family of one curve, and its RMS; None
    where the points give none (too few, or a hyperbola)."""
    if len(pts) <= MIN_POINTS:
        return None
    el, hyperbola = fit_ellipse(pts)
    if el is None or hyperbola:
        return None
    own = Family(math.sqrt(max(el.a * el.a - el.b * el.b, 0.0)), el.cx, el.cy, el.rotation, (el.a,))
    d = signed_distances(own, [pts])[0]
    return own, math.sqrt(float(np.mean(d * d)))


# What the noise a curve's scale is compared with was taken from.
LOUDEST = "il rumore della curva piu' rumorosa"
NEIGHBOURS = "il rumore tra punti vicini"


def neighbour_noise(residuals: np.ndarray) -> float:
    """The noise from the differences of consecutive residuals, which a
    misfit that changes slowly along the curve leaves out."""
    return robust_scale(np.diff(residuals)) / math.sqrt(2) if len(residuals) > 1 else 0.0


def own_parameters_drop(family: Family, curves: Sequence[np.ndarray],
                        sigmas: Sequence[float]) -> list[tuple[float, int]]:
    """Per curve, the drop of its weighted sum of squares, in units of its
    sigma squared, that a centre, rotation and focal distance of its own
    give at the family weighted by 1/sigma^2, linearised at `family`; and
    how many of those parameters its points fix beyond what the family
    already fits. With Q an orthonormal basis of the weighted Jacobian A,
    the residuals at the weighted optimum are (I - Q Q^T) r and a curve's
    own parameters add the columns B (the family's four, on its rows only),
    of which (I - Q Q^T) B is new: the drop is the squared projection of
    those residuals on it."""
    counts = [len(p) for p in curves]
    unit = length_unit(curves)
    fam = family.scaled(1 / unit)
    inner = [p / unit for p in curves]
    weight = unit / np.repeat(np.asarray(sigmas, dtype=np.float64), counts)
    r = np.concatenate(signed_distances(fam, inner)) * weight
    jac = jacobian(fam, inner) * weight[:, None]
    norms = np.linalg.norm(jac, axis=0)
    if not np.any(norms > 0):
        return [(0.0, 0) for _ in curves]
    u, sv, _ = np.linalg.svd(jac[:, norms > 0] / norms[norms > 0], full_matrices=False)
    q = u[:, sv > RANK * sv[0]]
    left = r - q @ (q.T @ r)
    out = []
    ends = np.cumsum(counts)
    for start, end in zip(ends - counts, ends):
        own = jac[start:end, :4]
        size = np.linalg.norm(own, axis=0)
        if end == start or not np.any(size > 0):
            out.append((0.0, 0))
            continue
        own = own[:, size > 0] / size[size > 0]
        known = q[start:end].T @ own
        gram = own.T @ own - known.T @ known
        values, vectors = np.linalg.eigh(0.5 * (gram + gram.T))
        fixed = values > RANK * max(float(values[-1]), 0.0)
        if not np.any(fixed):
            out.append((0.0, 0))
            continue
        g = vectors[:, fixed].T @ (own.T @ left[start:end])
        out.append((float(np.sum(g * g / values[fixed])), int(np.count_nonzero(fixed))))
    return out


@dataclass(frozen=True)
class _Verdict:
    strength: float      # how far beyond its threshold the strongest test puts it (above 1: named)
    description: str


def _judge(pts: np.ndarray, kept: np.ndarray, residuals: np.ndarray, sigma: float, drop: tuple[float, int],
           loudest: float, curves: int, floor: float) -> _Verdict:
    """Curve `pts` with its `residuals` at the family, its noise `sigma`
    and the `drop` its own parameters give; `loudest` the noise of the
    noisiest other curve with a noise of its own (0 for none), `curves` the
    number of curves judged, `floor` the noise of exact points' rounding."""
    clean = residuals[kept]
    scale = robust_scale(clean)
    noise = neighbour_noise(clean)
    tests = {}
    if noise > floor and drop[1] > 0:
        # The noises as a ratio: squared, noises of 1e155 would overflow.
        ratio = drop[0] * (sigma / noise) ** 2 / drop[1]
        dof = max(NEIGHBOUR_EFFICIENCY * (len(clean) - 1), 1.0)
        tests["own"] = ratio / float(fisher.isf(SIGNIFICANCE / curves, drop[1], dof))
    joined = jump(pts[kept], clean, noise) if noise > floor else None
    if joined is not None:
        tests["jump"] = joined[3]
    shape = pts[kept] if np.count_nonzero(kept) >= 3 else pts
    count = segments(shape, loudest) if loudest > 0 else 0
    if loudest > 0 and (count or len(clean) <= MIN_POINTS):
        tests["far"] = scale / (FAR * loudest)
    strength = max(tests.values(), default=0.0)
    if strength <= 1.0:
        return _Verdict(strength, "")
    traits = []
    if len(pts) < MIN_POINTS:
        traits.append(f"ha solo {len(pts)} punti")
    if count:
        traits.append(f"i suoi punti stanno su {'un tratto' if count == 1 else f'{count} tratti'} quasi "
                      "diritt" + ("o" if count == 1 else "i") + ", come un riquadro o una linea di richiamo")
    if joined is not None:
        j, step, ratio, _ = joined
        traits.append(f"tra i suoi punti {j + 1} e {j + 2} c'e' un salto di {step:.6g}, {ratio:.0f} volte il "
                      "passo tipico: sembrano due curve unite in una")
    own = own_ellipse(pts[kept]) if tests.get("own", 0.0) > 1.0 and joined is None else None
    if own is not None and own[1] <= FOLLOWS * noise:
        fam, rms = own
        traits.append(f"la sua ellisse (centro {fam.cx:.6g}, {fam.cy:.6g}, distanza centro fuoco {fam.c:.6g}) "
                      f"la segue con scarto {rms:.3g}: sembra di un'altra famiglia")
    reference, source = (loudest, LOUDEST) if max(tests, key=lambda t: tests[t]) == "far" else (noise, NEIGHBOURS)
    traits.append(f"scarto robusto {scale:.3g}, {scale / reference:.1f} volte {source}")
    return _Verdict(strength, "; ".join(traits))


def _verdicts(family: Family, curves: list[np.ndarray], kept: list[np.ndarray], left: list[int]) -> dict[int, _Verdict]:
    """The curves `left` judged at `family`, on their `kept` points."""
    live = [p[m] for p, m in zip(curves, kept)]
    at = residuals_at(family, live)
    noise = components(at.residuals, at.redundancy)
    floor = ROUNDING * length_unit(live)
    if not noise.pooled > floor:
        return {}
    residuals = signed_distances(family, curves)
    # A curve's noise as its neighbours' differences give it: a smooth
    # misfit leaves it out, where it inflates the variance component of a
    # quiet curve that the unweighted fit pulls towards a noisy one, or
    # that a foreign curve pulls off. The weights take it wherever the
    # curve has a noise of its own.
    quiet = [neighbour_noise(r[m]) for r, m in zip(residuals, kept)]
    sigmas = [q if own and q > floor else (s if s > floor else noise.pooled)
              for q, own, s in zip(quiet, noise.own, noise.sigmas)]
    drops = own_parameters_drop(family, live, sigmas)
    verdicts = {}
    for k in left:
        others = [quiet[j] for j in left if j != k and noise.own[j]]
        verdicts[k] = _judge(curves[k], kept[k], residuals[k], sigmas[k], drops[k], max(others, default=0.0),
                             len(left), floor)
    return verdicts


def _without(family: Family, curves: list[np.ndarray], named: set[int], significance: float) -> Blunders | None:
    """The point test of the curves other than `named` at the family
    refitted without those, and so without the pull that hid their
    blunders; None where that fit fails."""
    rest = [p[:0] if j in named else p for j, p in enumerate(curves)]
    refitted = refit(family, rest)
    return None if refitted is None else find_blunders(refitted, rest, significance=significance)


def _agreement(curves: list[np.ndarray], left: list[int], k: int, found: Blunders) -> tuple[int, float]:
    """How foreign the others look once curve k is left out, as `found`
    tests them without it: how many are still named, and the strongest
    verdict."""
    rest = [j for j in left if j != k]
    strengths = [v.strength for v in _verdicts(found.family, curves, found.kept, rest).values()]
    return sum(1 for v in strengths if v > 1.0), max(strengths, default=0.0)


@dataclass(frozen=True)
class Strays:
    """The curves named, and the point test of the others' points at the
    family fitted without them (the one given when none is named)."""
    curves: list[StrayCurve]
    blunders: Blunders


def stray_curves(family: Family, points: Sequence[ArrayLike], blunders: Blunders) -> Strays:
    """The curves among `points` ((n_k, 2) arrays, as tested for `blunders`)
    that do not belong to `family`, the family refitted without the
    suspects."""
    curves = [np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points]
    significance = blunders.last.significance
    named: dict[int, str] = {}
    while len(named) < len(curves):
        # A named curve is no longer one of the others.
        live = [m if j not in named else np.zeros(len(p), dtype=bool)
                for j, (p, m) in enumerate(zip(curves, blunders.kept))]
        left = [k for k in range(len(curves)) if k not in named]
        verdicts = _verdicts(family, curves, live, left)
        suspects = [k for k, v in verdicts.items() if v.strength > 1.0]
        if not suspects:
            break
        if len(left) == 1:
            named[left[0]] = verdicts[left[0]].description
            break
        # The curve without which the others agree best: beside a foreign
        # curve a curve of the family looks foreign only against a family
        # that the foreign one still pulls.
        tested = {k: b for k in suspects if (b := _without(family, curves, set(named) | {k}, significance)) is not None}
        if not tested:
            break
        scores = {k: _agreement(curves, left, k, b) for k, b in tested.items()}
        worst = min(scores, key=lambda k: (scores[k], -verdicts[k].strength))
        named[worst] = verdicts[worst].description
        blunders = tested[worst]
        family = blunders.family
    return Strays([StrayCurve(k, named[k]) for k in sorted(named)], blunders)
