"""The page's table of the figures derived from the family, with their
standard errors and units: the foci once (every curve shares them), then
per curve the semi-minor axis, the eccentricity, the area and the
perimeter."""
from typing import Any

from ..pictures.drawing_units import Unit
from .cells import error_cell, value_cell


def _units(u: Unit) -> tuple[str, str]:
    """The unit of a length and of an area, as a column's heading gives them."""
    if not u.symbol:
        return u.name, f"{u.name} al quadrato"
    return u.symbol, f"{u.symbol}&sup2;"


def derived_table(doc: dict[str, Any], u: Unit) -> str:
    """The table of `doc`, the run's JSON export, lengths in the unit `u`."""
    curves, errors = doc["curves"], doc["derived_errors"]
    per_curve = errors or [None] * len(curves)
    length, area = _units(u)
    foci = curves[0]["foci"] if curves else []
    focus_errors = (errors[0]["foci"] if errors else [[None, None], [None, None]])
    focus_rows = "".join(
        f"<tr><th>Fuoco {j + 1}</th>"
        + value_cell(xy[0], f"curves.0.foci.{j}.0") + error_cell(err[0], f"derived_errors.0.foci.{j}.0")
        + value_cell(xy[1], f"curves.0.foci.{j}.1") + error_cell(err[1], f"derived_errors.0.foci.{j}.1")
        + "</tr>" for j, (xy, err) in enumerate(zip(foci, focus_errors)))
    rows = []
    for k, (curve, err) in enumerate(zip(curves, per_curve)):
        cells = "".join(value_cell(curve[name], f"curves.{k}.{name}")
                        + error_cell(None if err is None else err[name], f"derived_errors.{k}.{name}")
                        for name in ("b", "eccentricity", "area", "perimeter"))
        rows.append(f'<tr><td class="numero">{k + 1}</td>{cells}</tr>')
    head = "".join(f"<th>{h}</th>" for h in (
        "curva", f"semiasse minore b ({length})", "errore standard", "eccentricit&agrave; e = c/a",
        "errore standard", f"area &pi;ab ({area})", "errore standard", f"perimetro ({length})", "errore standard"))
    return (f'<table class="famiglia"><tr><th>fuoco</th><th>X ({length})</th><th>errore standard</th>'
            f"<th>Y ({length})</th><th>errore standard</th></tr>{focus_rows}</table>\n<p></p>\n"
            f'<table class="curve"><tr>{head}</tr>{"".join(rows)}</table>')
