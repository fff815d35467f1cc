"""Whether a run's result is a determined one, and which parameters'
linearised standard errors cannot be trusted.

A run is no determined result, whatever its standard errors say, for each
of these reasons (codes of `reasons`, in this order):

- `ended_above_start`: the RMS at its final values exceeds the RMS at the
  point its search started from (the starting values, plus the 1.111e-05
  that orbilla adds to every parameter, the rotation in radians, before
  its search) by more than ABOVE_START of it: the search left a better
  point for a worse one, and the final values are no minimum;
- `search_put_back`: orbilla warned that its search ended that far above
  its start and that it put the run back on the lowest point it had
  evaluated, which need not be a minimum either (known only from the
  run's warnings);
- `axis_not_above_focus`: a curve's semi-major axis does not exceed the
  focal distance, so that curve is no ellipse of a family with its foci at
  that distance (one curve alone fits the very same ellipse with c and its
  axis swapped about sqrt(2) a, and the foci come out wrong);
- `too_few_points`, `ill_conditioned`: no more points than parameters, or
  JᵀJ singular or with a condition number above 1e12 (model.uncertainty);
- `undetermined_parameters`: a parameter is listed under `undetermined`.

No standard errors are given for the first five: they describe a minimum
that the run did not show it reached, or mean nothing.

Undetermined parameters. The focal distance enters the distances through
c², so its linearised error holds only while c stands clear of 0: when c
is less than FOCUS_ERRORS of its own standard errors from 0, the errors of
c, of the rotation (which turns an ellipse that is nearly a circle) and of
every semi-major axis (a = b + c²/2a shares the uncertainty of c²) are not
to be trusted; they are listed as `c`, `rotation`, `a1` ... `an` and not
given, while the centre's still are. The rule is checked by Monte Carlo
(tests/companion/test_coverage.py): in a family that leaves a parameter
unlisted in 90 % of its drawings or more, the parameter's 95 % interval
holds the truth in 0.90 to 0.98 of them. Near-circles whose c is a few of
its errors from 0 are listed in some drawings and not in others, and the
drawings left unlisted are those whose c came out large: c's interval
holds the truth in only 0.6 to 0.9 of those."""
from __future__ import annotations

import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np

from .family import Family, length_unit, signed_distances
from .uncertainty import Uncertainty
from ..core.drawing_scale import START_OFFSET

# orbilla's own bound for putting a search back; the report's 9 decimals
# move an RMS far less.
ABOVE_START = 1e-6
# Fitted to a circle, c² cos 2θ and c² sin 2θ come out about normal round
# 0, and c / se(c) is twice c² / se(c²): a true circle gives more than 6
# in about 1 % of drawings (2 % in the Monte Carlo).
FOCUS_ERRORS = 6.0
# Each reason in a few Italian words, for a summary's first line.
REASON_WORDS = {
    "ended_above_start": "finita sopra lo scarto di partenza",
    "search_put_back": "ricerca riportata al punto migliore valutato",
    "axis_not_above_focus": "un semiasse maggiore non supera la distanza centro fuoco",
    "too_few_points": "non piu' punti che parametri",
    "ill_conditioned": "parametri mal condizionati",
    "undetermined_parameters": "errori standard non affidabili per alcuni parametri",
}
# The start of orbilla's warning that it put its search back.
PUT_BACK_WARNING = "la ricerca e' finita con uno scarto ("


@dataclass(frozen=True)
class Determination:
    reasons: list[str]
    undetermined: list[str]
    start_rms: float
    final_rms: float
    warnings: list[str]   # one Italian line for each reason the user must hear of

    @property
    def well_determined(self) -> bool:
        return not self.reasons

    @property
    def errors_hold(self) -> bool:
        """Whether standard errors are given: for the parameters not listed
        under `undetermined`, when that is the only reason."""
        return self.reasons in ([], ["undetermined_parameters"])


def start_family(start: dict[str, Any]) -> Family:
    """The point orbilla's search starts from, from the starting values as
    the export holds them (rotation in degrees, clockwise). orbilla adds
    its offset in its own units: for a run on points scaled by 10^k
    (`scale`, the values back in the user's units) the lengths' offset is
    that much smaller; the rotation's, in radians, is the same."""
    move = START_OFFSET * 10.0 ** -start.get("scale", 0)
    return Family(start["c"] + move, start["cx"] + move, start["cy"] + move,
                  math.radians(start["rotation_deg_cw"]) + START_OFFSET, tuple(a + move for a in start["a"]))


def rms(family: Family, curves: Sequence[np.ndarray]) -> float:
    # In the drawing's scale: squared, residuals of 1e155 would overflow.
    unit = length_unit(curves, family)
    d = np.concatenate([np.ravel(r) for r in signed_distances(family.scaled(1 / unit), [p / unit for p in curves])])
    return unit * math.sqrt(float(d @ d) / len(d))


def parameter_names(ncurve: int) -> list[str]:
    """The parameters in their order, as `undetermined` names them."""
    return ["c", "cx", "cy", "rotation"] + [f"a{k}" for k in range(1, ncurve + 1)]


def undetermined(c: float, errors: Sequence[float] | np.ndarray, ncurve: int) -> list[str]:
    """The parameters whose linearised errors cannot be trusted, from the
    fitted focal distance and the standard errors in parameter order."""
    if abs(c) < FOCUS_ERRORS * errors[0]:
        return [name for name in parameter_names(ncurve) if name not in ("cx", "cy")]
    return []


def given_errors(errors: dict[str, Any] | None, det: Determination) -> dict[str, Any] | None:
    """The standard errors by name as the export gives them (None when the
    run gives none, null for each parameter listed under `undetermined`)."""
    if errors is None or not det.errors_hold:
        return None
    out = dict(errors, a=list(errors["a"]))
    for name in det.undetermined:
        if name.startswith("a"):
            out["a"][int(name[1:]) - 1] = None
        else:
            out["rotation_deg_cw" if name == "rotation" else name] = None
    return out


def determine(final: Family, start: dict[str, Any], curves: Sequence[np.ndarray], unc: Uncertainty,
              orbilla_warnings: Sequence[str] | None = None, *, put_back: bool = False) -> Determination:
    """`curves`: the points the uncertainty was worked out on; `orbilla_warnings`:
    the run's warnings when they are known; `put_back` when the report
    itself shows that the search was put back."""
    final_rms, start_rms = rms(final, curves), rms(start_family(start), curves)
    reasons, warnings = [], []
    if final_rms - start_rms > ABOVE_START * start_rms:
        reasons.append("ended_above_start")
        warnings.append(f"la corsa e' finita con uno scarto ({final_rms:.9f}) maggiore di quello da cui e' partita "
                        f"({start_rms:.9f}): i valori finali non sono un minimo, il risultato non e' determinato")
    if put_back or any(w.startswith(PUT_BACK_WARNING) for w in orbilla_warnings or ()):
        reasons.append("search_put_back")
        warnings.append("orbilla ha riportato la ricerca sul punto migliore che aveva valutato, che puo' non essere "
                        "un minimo: il risultato non e' determinato")
    c = abs(final.c)
    flat = [k for k, a in enumerate(final.a, start=1) if abs(a) <= c]
    if flat:
        reasons.append("axis_not_above_focus")
        warnings.append("il semiasse maggiore " + ("della curva " if len(flat) == 1 else "delle curve ") +
                        ", ".join(map(str, flat)) + f" non supera la distanza centro fuoco ({c:.9f}): "
                        "i fuochi non sono determinati, il risultato neppure")
    if not unc.well_determined:
        reasons.append("too_few_points" if unc.degrees_of_freedom <= 0 else "ill_conditioned")
    listed: list[str] = []
    if not reasons and unc.standard_errors is not None:
        listed = undetermined(final.c, unc.standard_errors, len(final.a))
        if listed:
            reasons.append("undetermined_parameters")
            warnings.append("errori standard non affidabili, e non dati, per " + ", ".join(listed) +
                            f": la distanza centro fuoco e' entro {FOCUS_ERRORS:g} errori standard da 0")
    return Determination(reasons, listed, start_rms, final_rms, warnings)
