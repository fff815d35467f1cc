"""The three layers a GIS file of a run holds, made from esporta's JSON
document and the report's residual tables, before any GIS library sees
them: `ellissi` (each curve's ellipse as a polygon), `centro_fuochi` (the
centre and the two foci, with the family's shared values) and `punti`
(every point with its residual, class and the check's flags).

Every value is the document's or the CSV's; nothing is fitted or
estimated again here. Geometries are written as little-endian WKB, which
every GIS library reads."""
import struct
from collections.abc import Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from ..model.ellipse_outline import CHORD_FRACTION, outline

if TYPE_CHECKING:
    from ..readers.provenance import Provenance
    from ..readers.report import ResidualRow

INTEGER, REAL, STRING, BOOLEAN = "integer", "real", "string", "boolean"
POINT, POLYGON = "point", "polygon"
WKB_POINT, WKB_POLYGON = 1, 3
ELLIPSES, CENTRE_FOCI, POINTS = "ellissi", "centro_fuochi", "punti"


@dataclass(frozen=True)
class Field:
    name: str
    kind: str      # INTEGER, REAL, STRING or BOOLEAN


@dataclass(frozen=True)
class Feature:
    geometry: bytes            # WKB
    values: dict[str, Any]     # by field name; None is a null


@dataclass(frozen=True)
class Layer:
    name: str
    geometry: str              # POINT or POLYGON
    description: str           # in Italian, for the GIS's layer list
    fields: tuple[Field, ...]
    features: list[Feature]


# Each derived figure of a curve, and its standard error as `<name>_se`.
FIGURES = ("eccentricity", "area", "perimeter")
# Where a curve came from in the user's files (null without the input's record).
SOURCE_FIELDS = (Field("input", STRING), Field("layer", STRING), Field("handle", STRING), Field("curve_code", STRING))
ELLIPSE_FIELDS = (Field("curve", INTEGER), *SOURCE_FIELDS, Field("a", REAL), Field("a_se", REAL), Field("b", REAL),
                  Field("b_se", REAL), *(Field(f"{name}{se}", REAL) for name in FIGURES for se in ("", "_se")),
                  Field("rms", REAL), Field("points", INTEGER), Field("near", INTEGER), Field("middle", INTEGER),
                  Field("far", INTEGER), Field("stray", BOOLEAN), Field("vertices", INTEGER),
                  Field("chord_error", REAL))
CENTRE_FOCI_FIELDS = (Field("kind", STRING), Field("x", REAL), Field("y", REAL), Field("x_se", REAL),
                      Field("y_se", REAL), Field("c", REAL), Field("c_se", REAL), Field("rotation_deg_cw", REAL),
                      Field("rotation_deg_cw_se", REAL), Field("rotation_deg_ccw", REAL), Field("rms", REAL),
                      Field("curves", INTEGER), Field("values_from", STRING), Field("well_determined", BOOLEAN),
                      Field("variance_ratio", REAL), Field("variance_verdict", STRING))
POINT_FIELDS = (Field("curve", INTEGER), Field("number", INTEGER), Field("x", REAL), Field("y", REAL),
                Field("residual", REAL), Field("class", STRING), Field("suspect", BOOLEAN),
                Field("statistic", REAL), Field("stray_curve", BOOLEAN), *SOURCE_FIELDS, Field("point", STRING),
                Field("line", INTEGER), Field("vertex", INTEGER))


def point_wkb(x: float, y: float) -> bytes:
    return struct.pack("<BIdd", 1, WKB_POINT, x, y)


def polygon_wkb(ring: Any) -> bytes:
    """One ring, an (n, 2) array of doubles, closed by its caller."""
    import numpy as np
    coords = np.ascontiguousarray(ring, dtype="<f8")
    return struct.pack("<BIII", 1, WKB_POLYGON, 1, len(coords)) + coords.tobytes()


def _entry(part: dict[str, Any] | None, key: str, index: int | None = None) -> Any:
    """An entry of a part of the document (the standard errors, the test of
    the variance factor), None where the part or the entry is null."""
    if part is None:
        return None
    value = part.get(key)
    return value[index] if index is not None and value is not None else value


def curve_source(found: "Provenance | None", k: int) -> dict[str, Any]:
    """SOURCE_FIELDS of curve k (from 0)."""
    if found is None:
        return dict.fromkeys(f.name for f in SOURCE_FIELDS)
    c = found.curves[k]
    return {"input": found.source_of(k).name, "layer": c.layer, "handle": c.handle, "curve_code": c.code}


def _curve_errors(doc: dict[str, Any], k: int) -> dict[str, Any] | None:
    """The derived figures' errors of curve k (None where none are given)."""
    every = doc["derived_errors"]
    return None if every is None else every[k]


def ellipse_layer(doc: dict[str, Any], found: "Provenance | None") -> Layer:
    s, errors = doc["shared"], doc["standard_errors"]
    strays = {c["curve"] for c in doc["stray_curves"]}
    features = []
    for k, (curve, npt) in enumerate(zip(doc["curves"], doc["npt"])):
        shape = outline(s["cx"], s["cy"], s["rotation_rad"], curve["a"], curve["b"], curve["rms"])
        derived = _curve_errors(doc, k)
        figures = {}
        for name in FIGURES:
            figures[name], figures[f"{name}_se"] = curve[name], _entry(derived, name)
        values = {"curve": k + 1, **curve_source(found, k), "a": curve["a"], "a_se": _entry(errors, "a", k),
                  "b": curve["b"], "b_se": _entry(derived, "b"), **figures, "rms": curve["rms"], "points": npt,
                  **curve["classes"], "stray": k + 1 in strays, "vertices": len(shape.vertices) - 1,
                  "chord_error": shape.chord_error}
        features.append(Feature(polygon_wkb(shape.vertices), values))
    return Layer(ELLIPSES, POLYGON, f"Ellissi adattate (poligoni, corde entro {CHORD_FRACTION:g} dello scarto "
                 "della curva)", ELLIPSE_FIELDS, features)


def centre_foci_layer(doc: dict[str, Any]) -> Layer:
    s, errors, variance = doc["shared"], doc["standard_errors"], doc["variance_test"]
    shared = {"c": s["c"], "c_se": _entry(errors, "c"), "rotation_deg_cw": s["rotation_deg_cw"],
              "rotation_deg_cw_se": _entry(errors, "rotation_deg_cw"), "rotation_deg_ccw": s["rotation_deg_ccw"],
              "rms": doc["rms"], "curves": len(doc["curves"]), "values_from": doc["values_from"],
              "well_determined": doc["well_determined"], "variance_ratio": _entry(variance, "ratio"),
              "variance_verdict": _entry(variance, "verdict")}
    # Every curve has the same foci, the family's, and their errors.
    foci = doc["curves"][0]["foci"]
    foci_errors = _entry(_curve_errors(doc, 0), "foci") or [[None, None]] * len(foci)
    places = [("centre", s["cx"], s["cy"], _entry(errors, "cx"), _entry(errors, "cy"))]
    places += [(f"focus{n}", x, y, x_se, y_se)
               for n, ((x, y), (x_se, y_se)) in enumerate(zip(foci, foci_errors), start=1)]
    features = [Feature(point_wkb(x, y), {"kind": kind, "x": x, "y": y, "x_se": x_se, "y_se": y_se, **shared})
                for kind, x, y, x_se, y_se in places]
    return Layer(CENTRE_FOCI, POINT, "Centro e fuochi della famiglia, con i valori condivisi",
                 CENTRE_FOCI_FIELDS, features)


def point_layer(doc: dict[str, Any], tables: Sequence[Sequence["ResidualRow"]], found: "Provenance | None") -> Layer:
    suspects = {(p["curve"], p["number"]): p["statistic"] for p in doc["suspects"]}
    strays = {c["curve"] for c in doc["stray_curves"]}
    features = []
    for k, rows in enumerate(tables, start=1):
        source = curve_source(found, k - 1)
        for i, p in enumerate(rows):
            x, y = float(p.x), float(p.y)
            statistic = suspects.get((k, p.number))
            where = dict.fromkeys(("point", "line", "vertex")) if found is None else found.curves[k - 1].point(i)
            values = {"curve": k, "number": p.number, "x": x, "y": y, "residual": float(p.residual),
                      "class": p.class_name, "suspect": statistic is not None, "statistic": statistic,
                      "stray_curve": k in strays, **source, **where}
            features.append(Feature(point_wkb(x, y), values))
    return Layer(POINTS, POINT, "Punti delle curve con scarto, classe e sospetti", POINT_FIELDS, features)


def run_layers(doc: dict[str, Any], tables: Sequence[Sequence["ResidualRow"]],
               found: "Provenance | None" = None) -> list[Layer]:
    """The layers of the run whose JSON document is `doc`, whose report
    has the residual `tables` and whose input's record is `found` (None
    without one), in the order a GIS lists them."""
    return [ellipse_layer(doc, found), centre_foci_layer(doc), point_layer(doc, tables, found)]
