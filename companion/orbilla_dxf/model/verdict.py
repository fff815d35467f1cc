"""Which values a run's result is: orbilla's, where they are a verified
optimum or agree with the companion's polish of them, or the polish's.

Where the check of the run's end (model.optimum) fails, the values are
polished (model.polish) and orbilla's are kept when they are on the
proper branch and their RMS exceeds the polished one by no more than
AGREE of it, or when the polish ends on the branch's bound or above
orbilla's RMS (a start too far off for it); otherwise the polished values
are the result."""
from __future__ import annotations

import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np

from .determination import rms, start_family
from .family import Family
from .optimum import REASON_WORDS, Optimum, check_optimum, search_end
from .polish import Polished, polish
from ..core.read_once import worked_once

AGREE = 1e-9


@dataclass(frozen=True)
class Verdict:
    check: Optimum
    orbilla_rms: float            # at orbilla's final values, in double precision
    polished: Polished | None     # None where the check passed

    @property
    def companion(self) -> bool:
        """Whether the result is the polish's rather than orbilla's: a polish
        inside the proper branch and no worse than orbilla's values, which
        are off that branch or above the polish by more than AGREE."""
        p = self.polished
        if p is None or p.on_bound or not p.rms <= self.orbilla_rms * (1 + AGREE):
            return False
        return not (self.check.proper_branch and self.orbilla_rms - p.rms <= AGREE * p.rms)

    def document(self) -> dict[str, Any]:
        """The JSON's `optimum` object."""
        out = self.check.document()
        out["polished"] = None if self.polished is None else {
            "rms": self.polished.rms, "orbilla_rms": self.orbilla_rms,
            "excess": (self.orbilla_rms - self.polished.rms) / self.polished.rms if self.polished.rms else 0.0,
            "on_bound": self.polished.on_bound}
        return out


def verdict(family: Family, curves: Sequence[np.ndarray], end: str, start: Family | None = None) -> Verdict:
    """The verdict on orbilla's final values `family` on the points, its
    search having ended as `end`; `start`, the run's starting values, is a
    second start for a polish off the proper branch."""
    arrays = [np.asarray(p, dtype=float).reshape(-1, 2) for p in curves]
    check = check_optimum(family, arrays, end)
    polished = None if check.verified else polish(family, arrays, start)
    return Verdict(check, rms(family, arrays), polished)


@worked_once
def run_verdict(family: Family, final_rms: float, blocks: Sequence[float], start: dict[str, Any],
                curves: Sequence[np.ndarray], orbilla_warnings: Sequence[str] | None = None) -> Verdict:
    """The verdict on a run from what its report holds: the final values
    and RMS, the progress blocks' RMS and the starting values (as the export
    holds them), on the points `curves`; the run's warnings when known."""
    first = start_family(start)
    values = [family.c, family.cx, family.cy, math.degrees(family.rotation), *family.a]
    end = search_end(final_rms, values, blocks, start, rms(first, curves), orbilla_warnings)
    return verdict(family, curves, end, first if all(a > 0 for a in first.a) else None)


def optimum_line(doc: dict[str, Any], values_from: str) -> str:
    """The JSON's `optimum` object in one Italian line, for the summary and
    the page; `values_from` says whose the values given are."""
    largest = f"gradiente al piu' {doc['largest_gradient']:.2g} errori standard"
    if doc["verified"]:
        return f"Ottimo verificato: {largest}, curvatura positiva, ricerca assestata"
    why = "; ".join(REASON_WORDS[r] for r in doc["reasons"])
    polished = doc["polished"]
    if values_from == "orbilla":
        return (f"Ottimo non verificato ({why}), ma la rifinitura del companion ne conferma i valori "
                f"(scarto di orbilla sopra il rifinito di {polished['excess']:.1e} di esso)")
    return (f"Ottimo di orbilla non verificato ({why}): i valori dati sono quelli rifiniti dal companion "
            f"(scarto di orbilla sopra il rifinito di {polished['excess']:.1e} di esso)")


def summary_lines(doc: dict[str, Any]) -> list[str]:
    """The exported run's optimum for adatta's summary: its line and, where
    the result is the companion's, the values given."""
    lines = [optimum_line(doc["optimum"], doc["values_from"])]
    if doc["values_from"] == "companion":
        s = doc["shared"]
        lines += [f"Valori rifiniti: scarto quadratico medio {doc['rms']:.6f}, distanza centro fuoco {s['c']:.6f}, "
                  f"centro X {s['cx']:.6f}, centro Y {s['cy']:.6f}, rotazione {s['rotation_deg_cw']:.6f} gradi oraria"]
        lines += [f"  Curva {k:3d}: semiasse maggiore {c['a']:14.6f}, minore {c['b']:14.6f}"
                  for k, c in enumerate(doc["curves"], start=1)]
    return lines
