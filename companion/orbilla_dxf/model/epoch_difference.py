"""Two epochs of one section compared: each parameter of the family fitted
at epoch A and again at epoch B, its change B - A, the standard error of
that change and a two-sided test of whether the section moved beyond its
noise.

The epochs are taken as independent surveys, so the change's variance is
the sum of the runs' variances, sA^2 + sB^2. Errors the epochs share (the
same control points, the same station) are correlated between them: a
positive correlation makes the true error of the change smaller, and the
test then misses movements it should find; a negative one makes it flag
noise. The change over its error, z, is taken as a standard normal (the
runs' errors are linearised ones, of fits with many more points than
parameters).

Each parameter is tested at `level` on its own; m such tests of a section
that did not move flag m * level of them by chance. The section's verdict
is Bonferroni's: moved when some parameter is beyond the level / m, which
a section that did not move reaches with probability at most `level`.

The rotation is compared modulo 180 degrees (a half turn gives the same
ellipses), its change folded into (-90, 90]. Curves are matched by the
user's curve code when every curve of both runs has one, else by layer
when each run's layers are all there and unique, else by their order."""
from __future__ import annotations

import math
from collections.abc import Sequence
from dataclasses import dataclass
from statistics import NormalDist

LEVEL = 0.05
SHARED = ("c", "cx", "cy", "rotation_deg_cw")
# Each parameter in the user's words, and whether it is a length.
PARAMETER_WORDS = {"c": "distanza centro-fuoco c", "cx": "centro X", "cy": "centro Y",
                   "rotation_deg_cw": "rotazione (gradi, oraria)", "a": "semiasse maggiore a",
                   "b": "semiasse minore b"}
MATCHED_WORDS = {"code": "per codice della curva", "layer": "per layer", "order": "per ordine"}


@dataclass(frozen=True)
class Estimate:
    """A parameter of one run: its value and standard error, or why the run
    gives none."""
    value: float
    error: float | None
    why: str | None = None


@dataclass(frozen=True)
class Curve:
    """One curve of a run: where it came from (its code in the user's list,
    its layer; each None where unknown) and its semi-axes."""
    code: str | None
    layer: str | None
    a: Estimate
    b: Estimate


@dataclass(frozen=True)
class Epoch:
    """One run: the shared parameters by the names of SHARED, and its curves."""
    shared: dict[str, Estimate]
    curves: Sequence[Curve]


@dataclass(frozen=True)
class Matching:
    """How the curves of A and B were paired: `by` code, layer or order;
    `pairs` of indices (from 0) into A's and B's curves, with the pair's
    name; the curves of one run only."""
    by: str
    pairs: list[tuple[int, int, str]]
    only_a: list[tuple[int, str]]
    only_b: list[tuple[int, str]]


@dataclass(frozen=True)
class Row:
    """One parameter compared. `curve` is None for a shared parameter;
    `error`, `z` and `p_value` are None where the test cannot be made, and
    `reason` then says why."""
    parameter: str
    curve: str | None
    value_a: float
    value_b: float
    difference: float
    error: float | None
    z: float | None
    p_value: float | None
    significant: bool      # beyond the noise at the level, on its own
    beyond_family: bool    # beyond the noise at level / m: the section moved
    reason: str | None


def row_name(parameter: str, curve: str | None) -> str:
    """'centro X', or 'semiasse maggiore a della curva 2'."""
    words = PARAMETER_WORDS[parameter]
    return words if curve is None else f"{words} della curva {curve}"


@dataclass(frozen=True)
class Comparison:
    rows: list[Row]
    matching: Matching
    level: float
    tests: int              # m, the tests made
    family_level: float     # level / m
    expected_by_chance: float
    moved: bool

    @property
    def significant(self) -> int:
        return sum(r.significant for r in self.rows)

    def largest(self) -> Row | None:
        """The row of the largest |z|; None where no test was made."""
        tested = [(abs(r.z), k) for k, r in enumerate(self.rows) if r.z is not None]
        # The first of equal sizes, in the rows' order.
        return self.rows[min(tested, key=lambda t: (-t[0], t[1]))[1]] if tested else None


def folded_rotation(degrees: float) -> float:
    """A change of rotation in (-90, 90]: 179 and -179 degrees are 2 apart."""
    d = (degrees + 90.0) % 180.0 - 90.0
    # % gives [-90, 90); -90 and 90 are the same turn, and the range keeps 90.
    return 90.0 if d == -90.0 else d


def _keys(curves: Sequence[Curve], by: str) -> list[str] | None:
    """Each curve's code or layer when every curve has one and none repeats."""
    keys = [getattr(c, by) for c in curves]
    if any(k is None for k in keys) or len(set(keys)) != len(keys):
        return None
    return keys


def match_curves(a: Sequence[Curve], b: Sequence[Curve]) -> Matching:
    for by in ("code", "layer"):
        ka, kb = _keys(a, by), _keys(b, by)
        if ka is None or kb is None:
            continue
        pairs = [(i, kb.index(k), k) for i, k in enumerate(ka) if k in kb]
        return Matching(by, pairs, [(i, k) for i, k in enumerate(ka) if k not in kb],
                        [(j, k) for j, k in enumerate(kb) if k not in ka])
    n = min(len(a), len(b))
    return Matching("order", [(i, i, str(i + 1)) for i in range(n)],
                    [(i, str(i + 1)) for i in range(n, len(a))], [(j, str(j + 1)) for j in range(n, len(b))])


def _untested(ea: Estimate, eb: Estimate) -> str | None:
    """Why the change of a parameter cannot be tested; None when it can."""
    why = [f"corsa {name}: {e.why or 'errore standard non dato'}"
           for name, e in (("A", ea), ("B", eb)) if e.error is None or not math.isfinite(e.error)]
    if why:
        return "; ".join(why)
    if ea.error == 0.0 and eb.error == 0.0:
        return "errore standard nullo in entrambe le corse"
    return None


def _difference(parameter: str, curve: str | None, ea: Estimate, eb: Estimate) -> tuple[Row, float | None]:
    """The row before the test, and the change's standard error."""
    d = eb.value - ea.value
    if parameter == "rotation_deg_cw":
        d = folded_rotation(d)
    reason = _untested(ea, eb)
    se = None if reason is not None else math.hypot(ea.error or 0.0, eb.error or 0.0)
    row = Row(parameter, curve, ea.value, eb.value, d, se, None if se is None else d / se, None, False, False, reason)
    return row, se


def _tested(row: Row, critical: float, family_critical: float) -> Row:
    if row.z is None:
        return row
    size = abs(row.z)
    p = math.erfc(size / math.sqrt(2.0))
    # Compared as |z| with the quantiles, not as p with the levels: p
    # underflows to 0 beyond |z| of 38, where the order of two rows is lost.
    return Row(row.parameter, row.curve, row.value_a, row.value_b, row.difference, row.error, row.z, p,
               size > critical, size > family_critical, None)


def compare(a: Epoch, b: Epoch, *, level: float = LEVEL) -> Comparison:
    """The shared parameters, then each matched curve's a and b, B - A."""
    matching = match_curves(a.curves, b.curves)
    pending = [_difference(name, None, a.shared[name], b.shared[name]) for name in SHARED]
    for i, j, name in matching.pairs:
        ca, cb = a.curves[i], b.curves[j]
        pending += [_difference("a", name, ca.a, cb.a), _difference("b", name, ca.b, cb.b)]
    m = sum(se is not None for _, se in pending)
    family_level = level / m if m else level
    normal = NormalDist()
    critical = normal.inv_cdf(1.0 - level / 2.0)
    family_critical = normal.inv_cdf(1.0 - family_level / 2.0)
    rows = [_tested(row, critical, family_critical) for row, _ in pending]
    return Comparison(rows, matching, level, m, family_level, m * level, any(r.beyond_family for r in rows))
