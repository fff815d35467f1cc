"""The figures of each fitted ellipse that follow from the family's
parameters, and their standard errors by the delta method.

Per curve k, with C = |c|, A = |a_k| and the folded rotation t (the foci are
those of the export, on the major axis that t turns clockwise from +X):

- the semi-minor axis b = sqrt(A^2 - C^2);
- the foci (cx +- c cos t, cy -+ c sin t);
- the eccentricity e = C / A;
- the area pi A b;
- the perimeter 4 A E(m), E the complete elliptic integral of the second
  kind with parameter m = e^2 (scipy's ellipe takes m, not e).

A figure g of the parameters p has the variance grad(g)^T Cov grad(g), Cov
the covariance of p whose diagonal the export's standard errors are. The
gradients are analytic:

- b: db/dc = -C/b, db/da_k = A/b;
- focus 1: x: (cos t, 1, 0, -c sin t), y: (-sin t, 0, 1, -c cos t) in
  (c, cx, cy, t); focus 2 with the c terms negated;
- e: de/dc = 1/A, de/da_k = -C/A^2;
- area: dS/dc = -pi A C / b, dS/da_k = pi (2 A^2 - C^2) / b;
- perimeter: with dE/dm = (E - K) / (2 m), K of the first kind,
  dP/da_k = 4 K(m) (the terms of E and of dm/da cancel) and
  dP/dc = 8 C E'(m) / A; below SERIES_BELOW E'(m) is its series
  -pi/8 - 3 pi m / 64, where E - K would lose the digits it is made of.

Each derivative with respect to c or a_k carries the sign of the value
(the family ignores those signs). A figure's error is given only on the
proper branch (every a above c: b > 0 and the foci are the curve's) and
only when its gradient does not touch a parameter whose own error is not
to be trusted. The values are those of the ellipse as drawn: on the
mirror branch (A < C, the long axis across) the eccentricity, area and
perimeter are of the ellipse with semi-axes A and b.

Worked out in units of the family's size (length_unit), so that squares
of lengths of 1e200 neither overflow nor vanish; an area beyond a double
is None."""
import math
from collections.abc import Collection
from dataclasses import dataclass
from typing import Any

import numpy as np

from .family import Family, fold_half_turn, length_unit
from .uncertainty import Uncertainty

# Below this m the series of dE/dm keeps every digit; E - K there would
# keep only about eps/m of them.
SERIES_BELOW = 1e-6
# The figures of a curve, in the order of their errors.
FIGURES = ("b", "focus1_x", "focus1_y", "focus2_x", "focus2_y", "eccentricity", "area", "perimeter")
# The power of the length unit each figure is in.
DIMENSION = {"b": 1, "focus1_x": 1, "focus1_y": 1, "focus2_x": 1, "focus2_y": 1, "eccentricity": 0, "area": 2,
             "perimeter": 1}


@dataclass(frozen=True)
class CurveFigures:
    """One curve's figures beyond its semi-axes and foci, in drawing units
    (the area in their square)."""
    eccentricity: float
    area: float | None          # None beyond a double
    perimeter: float | None     # None beyond a double (axes near 1.8e308 / 4)


def _sign(v: float) -> float:
    return -1.0 if v < 0 else 1.0


def _ellipse_sizes(family: Family, k: int) -> tuple[float, float, float, float]:
    """(A, b, e, m) of curve k: its axis along the focal line, the one
    across, and the eccentricity and parameter m of the ellipse drawn."""
    a, c = abs(family.a[k]), abs(family.c)
    b = family.semi_minor(k)
    if a >= c:
        e = c / a if a > 0 else 0.0
    else:
        # The long axis lies across: e of the drawn ellipse, major b.
        e = math.sqrt(abs(b - a)) * math.sqrt(b + a) / b
    return a, b, e, e * e


def curve_figures(family: Family, k: int) -> CurveFigures:
    """The figures of curve k (from 0) of `family`."""
    from scipy.special import ellipe
    unit = length_unit([], family)
    inner = family.scaled(1 / unit)
    a, b, e, m = _ellipse_sizes(inner, k)
    major = max(a, b)
    area = math.pi * a * b * unit * unit
    perimeter = 4 * major * float(ellipe(m)) * unit
    return CurveFigures(e, area if math.isfinite(area) else None, perimeter if math.isfinite(perimeter) else None)


def _elliptic_slope(m: float) -> float:
    """dE/dm, E the complete elliptic integral of the second kind."""
    from scipy.special import ellipe, ellipk
    if m < SERIES_BELOW:
        return -math.pi / 8 - 3 * math.pi * m / 64
    return (float(ellipe(m)) - float(ellipk(m))) / (2 * m)


def gradients(family: Family, k: int) -> dict[str, np.ndarray] | None:
    """The gradient of each of curve k's figures with respect to (c, cx,
    cy, rotation, a_1 .. a_n), or None off the proper branch (a_k not
    above c), where b and the foci have no derivative that means anything."""
    from scipy.special import ellipk
    n = len(family.a)
    c, A = abs(family.c), abs(family.a[k])
    if not A > c:
        return None
    b = family.semi_minor(k)
    sc, sa = _sign(family.c), _sign(family.a[k])
    t = fold_half_turn(family.rotation)
    cos, sin = math.cos(t), math.sin(t)
    ia = 4 + k

    def vector(dc: float = 0.0, dcx: float = 0.0, dcy: float = 0.0, dt: float = 0.0, da: float = 0.0) -> np.ndarray:
        g = np.zeros(4 + n)
        g[:4] = (dc, dcx, dcy, dt)
        g[ia] = da
        return g

    m = (c / A) ** 2
    slope = _elliptic_slope(m)
    fc = family.c
    return {
        "b": vector(dc=-c / b * sc, da=A / b * sa),
        "focus1_x": vector(dc=cos, dcx=1.0, dt=-fc * sin),
        "focus1_y": vector(dc=-sin, dcy=1.0, dt=-fc * cos),
        "focus2_x": vector(dc=-cos, dcx=1.0, dt=fc * sin),
        "focus2_y": vector(dc=sin, dcy=1.0, dt=fc * cos),
        "eccentricity": vector(dc=sc / A, da=-c / (A * A) * sa),
        "area": vector(dc=-math.pi * A * c / b * sc, da=math.pi * (2 * A * A - c * c) / b * sa),
        "perimeter": vector(dc=8 * c * slope / A * sc, da=4 * float(ellipk(m)) * sa),
    }


def covariance(inc: Uncertainty) -> np.ndarray | None:
    """The covariance of the parameters (rotation in radians) whose
    diagonal are the uncertainty's squared standard errors."""
    if inc.standard_errors is None or inc.correlation is None:
        return None
    s = np.asarray(inc.standard_errors, dtype=np.float64)
    return np.asarray(inc.correlation, dtype=np.float64) * np.outer(s, s)


def curve_errors(family: Family, k: int, cov: np.ndarray, untrusted: Collection[int] = ()) -> dict[str, float | None]:
    """The standard error of each of curve k's figures from the covariance
    `cov` of the parameters; None for a figure whose gradient touches a
    parameter (by index) in `untrusted`, for each off the proper branch,
    and for one beyond a double."""
    unit = length_unit([], family)
    inner = family.scaled(1 / unit)
    grads = gradients(inner, k)
    if grads is None:
        return dict.fromkeys(FIGURES)
    lengths = np.full(4 + len(family.a), unit)
    lengths[3] = 1.0
    inner_cov = cov / np.outer(lengths, lengths)
    out: dict[str, float | None] = {}
    for name in FIGURES:
        g = grads[name]
        if any(g[i] != 0.0 for i in untrusted):
            out[name] = None
            continue
        error = math.sqrt(max(float(g @ inner_cov @ g), 0.0))
        # Back one length at a time: unit ** 2 raises beyond a double.
        for _ in range(DIMENSION[name]):
            error *= unit
        out[name] = error if math.isfinite(error) else None
    return out


def figures_document(family: Family, k: int) -> dict[str, Any]:
    """Curve k's eccentricity, area and perimeter as the export gives them."""
    f = curve_figures(family, k)
    return {"eccentricity": f.eccentricity, "area": f.area, "perimeter": f.perimeter}


def errors_document(family: Family, inc: Uncertainty, untrusted: Collection[str],
                    given: bool) -> list[dict[str, Any]] | None:
    """Per curve the errors of b, the foci ([[x, y], [x, y]]), the
    eccentricity, area and perimeter as the export gives them: None when
    the run gives no standard errors (`given` false), and None for each
    figure that depends on a parameter named in `untrusted` (as
    `undetermined` names them)."""
    from .determination import parameter_names
    cov = covariance(inc)
    if not given or cov is None:
        return None
    names = parameter_names(len(family.a))
    indices = [names.index(name) for name in untrusted]
    out = []
    for k in range(len(family.a)):
        e = curve_errors(family, k, cov, indices)
        out.append({"b": e["b"], "foci": [[e["focus1_x"], e["focus1_y"]], [e["focus2_x"], e["focus2_y"]]],
                    "eccentricity": e["eccentricity"], "area": e["area"], "perimeter": e["perimeter"]})
    return out
