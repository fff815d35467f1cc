"""The fitted family as the pictures show it: the values of the report
with their standard errors where the points determine them, as the lines
of the values box beside the drawing and as the places of the curves'
numbers on their ellipses."""
import math
from dataclasses import dataclass
from typing import Any

import numpy as np

from .drawing_units import Unit, length

# Values from this size up are written with an exponent.
PLAIN_VALUES = 1e15

# Where a curve's number sits on its ellipse: the angle in the family's
# frame, alternating between neighbours so that the numbers of close
# curves do not sit on one another.
LABEL_ANGLES = (math.radians(40.0), math.radians(62.0))


@dataclass(frozen=True)
class FittedValues:
    c: float
    cx: float
    cy: float
    rotation_deg_cw: float
    a: tuple[float, ...]
    b: tuple[float, ...]
    rms: float
    # As the JSON export holds them (c, cx, cy, rotation_deg_cw, a), or None
    # where the points do not determine the parameters.
    errors: dict[str, Any] | None
    # How each curve is named: its code in the user's list, or its number.
    labels: tuple[str, ...] | None = None

    def label(self, k: int) -> str:
        """Curve `k`'s name (from 0)."""
        return str(k + 1) if self.labels is None else self.labels[k]


def fixed(v: float) -> str:
    """Six decimals, as the report's values read; from PLAIN_VALUES up
    (a drawing in units of 1e100) six digits after an exponent's point."""
    return f"{v:.6f}" if abs(v) < PLAIN_VALUES else f"{v:.6e}"


def _value(v: float, error: float | None, u: Unit, *, degrees: bool = False) -> str:
    text = fixed(v) + ("°" if degrees else "")
    if error is not None:
        text += f" ± {error:.2g}" + ("°" if degrees else "")
    return text if degrees else length(text, u)


def box_lines(v: FittedValues, u: Unit) -> list[str]:
    """The values box: the shared parameters, then each curve's semi-axes."""
    e = v.errors or {}
    lines = ["Famiglia interpolata" + ("" if v.errors is not None else " (errori standard non determinati)"),
             f"SQM  {length(fixed(v.rms), u)}",
             f"c    {_value(v.c, e.get('c'), u)}",
             f"centro X  {_value(v.cx, e.get('cx'), u)}",
             f"centro Y  {_value(v.cy, e.get('cy'), u)}",
             f"rotazione oraria (orbilla)   {_value(v.rotation_deg_cw, e.get('rotation_deg_cw'), u, degrees=True)}",
             f"rotazione antioraria (CAD)  {_value(-v.rotation_deg_cw, e.get('rotation_deg_cw'), u, degrees=True)}"]
    axes_errors = e.get("a") or [None] * len(v.a)
    for k, (a, b, error) in enumerate(zip(v.a, v.b, axes_errors)):
        lines.append(f"curva {v.label(k)}: a {_value(a, error, u)}, b {length(fixed(b), u)}")
    return lines


def label_places(v: FittedValues) -> list[tuple[np.ndarray, np.ndarray]]:
    """Per curve, the point of its ellipse where its number goes and the
    unit direction away from the centre there, in drawing coordinates."""
    t = math.radians(v.rotation_deg_cw)
    centre = np.array([v.cx, v.cy])
    out = []
    for k, (a, b) in enumerate(zip(v.a, v.b)):
        s = LABEL_ANGLES[k % 2]
        p, q = abs(a) * math.cos(s), b * math.sin(s)
        # A positive rotation turns the frame clockwise in the drawing.
        offset = np.array([p * math.cos(t) + q * math.sin(t), -p * math.sin(t) + q * math.cos(t)])
        norm = float(np.hypot(*offset))
        out.append((centre + offset, offset / norm if norm > 0 else np.array([0.0, 1.0])))
    return out
