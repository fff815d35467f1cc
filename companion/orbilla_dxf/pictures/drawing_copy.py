"""The fitted family drawn into a copy of the user's own drawing, where the
curves were digitised: `NAME_con_ellissi.dxf` holds the drawing read as it
is (every entity, layer, block, style and header variable, in its DXF
version) and, on four layers of its own, one ELLIPSE per curve, the centre
and both foci as POINTs each with a small cross, the family's two axes as
LINEs and a block of TEXT lines with the values, their standard errors and
the unit. The values are those of esporta's document, so that the drawing
says what the JSON and the page say.

A version without ELLIPSE (R12) gets each ellipse as a chain of LINEs; a
version the drawing library cannot write (older than R12, R13, R14) is
written in the nearest one it can. Either is said in the summary, as is a
layer name the drawing already uses, which takes a number after it."""
from __future__ import annotations

import math
import os
from dataclasses import dataclass
from collections.abc import Iterator
from typing import TYPE_CHECKING, Any

from ezdxf.lldxf.tagger import ascii_tags_loader, binary_tags_loader
from ezdxf.lldxf.types import DXFTag
from ezdxf.lldxf.validator import is_binary_dxf_file

from ..core.input_files import read_bytes
from ..model.family import Family
from ..readers.drawing import open_drawing
from ..readers.text_encoding import UTF8_MARK, begins_with_utf8_mark
from .drawing_units import Unit, unit
from .dxf_ellipse import CHAIN_SEGMENTS, add_ellipse

if TYPE_CHECKING:
    from ezdxf.document import Drawing
    from ezdxf.layouts import BaseLayout

COPY_SUFFIX = "_con_ellissi.dxf"
# The layers added, each with its colour (magenta, red, cyan, black on white).
ELLIPSES, POINTS, AXES, VALUES = "ORBILLA_ELLISSI", "ORBILLA_FUOCHI", "ORBILLA_ASSI", "ORBILLA_VALORI"
LAYER_COLOURS = {ELLIPSES: 6, POINTS: 1, AXES: 4, VALUES: 7}
# Sizes as parts of the largest semi-axis of the family: the text's height,
# a cross's half width, the gap from the largest ellipse to the text.
TEXT_HEIGHT = 1 / 25
CROSS = 1 / 50
TEXT_GAP = 0.15
LINE_SPACING = 1.6
# The release names of the versions, for the summary.
RELEASES = {"AC1006": "R10", "AC1009": "R12", "AC1012": "R13", "AC1014": "R14", "AC1015": "R2000",
            "AC1018": "R2004", "AC1021": "R2007", "AC1024": "R2010", "AC1027": "R2013", "AC1032": "R2018"}
PLUS_MINUS = "%%p"   # the DXF text code CAD programs show as a plus-minus sign


def copy_name(drawing: str) -> str:
    """The copy's file name: the drawing's name without its extension, then `COPY_SUFFIX`."""
    return os.path.splitext(os.path.basename(drawing))[0] + COPY_SUFFIX


@dataclass(frozen=True)
class CopySummary:
    ellipses: int        # as true ELLIPSE entities
    chains: int          # as chains of LINEs
    layers: dict[str, str]   # each layer's name, by the name it is documented as
    version: str         # the copy's
    loaded_version: str  # the original's


def family_of(document: dict[str, Any]) -> Family:
    """The family the document gives as the result."""
    s = document["shared"]
    return Family(c=s["c"], cx=s["cx"], cy=s["cy"], rotation=s["rotation_rad"],
                  a=tuple(curve["a"] for curve in document["curves"]))


def free_layers(doc: Drawing) -> dict[str, str]:
    """The four layers' names, all with the first number after them (none
    at first) that no layer of the drawing bears, in any case."""
    taken = {layer.dxf.name.upper() for layer in doc.layers}
    taken |= {e.dxf.layer.upper() for e in doc.modelspace()}
    n = 1
    while True:
        names = {name: name if n == 1 else f"{name}_{n}" for name in LAYER_COLOURS}
        if not any(name.upper() in taken for name in names.values()):
            return names
        n += 1


def number(value: float) -> str:
    """A value with the report's nine decimals, or in exponent form where
    they would be digits beyond a double's."""
    return f"{value:.9f}" if abs(value) < 1e15 else f"{value:.15g}"


def with_error(value: float | None, error: float | None, symbol: str = "") -> str:
    """A value, its standard error where there is one, and its unit's symbol."""
    told = "" if error is None else f" {PLUS_MINUS} {error:.3g}"
    text = ("non definito" if value is None else number(value)) + told
    return f"{text} {symbol}" if symbol else text


def value_lines(document: dict[str, Any], u: Unit) -> list[str]:
    """The text block: whose values they are, the shared values, the foci,
    each curve's semi-axes and derived figures, each with its standard
    error and unit."""
    errors = document["standard_errors"] or {}
    s = document["shared"]
    curves = document["curves"]
    n = len(curves)
    derived = document.get("derived_errors") or [{}] * n
    m, m2 = u.symbol, f"{u.symbol}²" if u.symbol else ""
    whose = "rifiniti dal companion" if document["values_from"] == "companion" else "di orbilla"
    lines = [f"orbilla: famiglia di ellissi confocali, valori {whose}",
             f"Scarto quadratico medio {with_error(document['rms'], None, m)}",
             f"Distanza centro fuoco {with_error(s['c'], errors.get('c'), m)}",
             f"Centro X {with_error(s['cx'], errors.get('cx'), m)}",
             f"Centro Y {with_error(s['cy'], errors.get('cy'), m)}",
             f"Rotazione {with_error(s['rotation_deg_cw'], errors.get('rotation_deg_cw'))} gradi oraria (orbilla), "
             f"{number(s['rotation_deg_ccw'])} antioraria (CAD)"]
    focus_errors = derived[0].get("foci") or [[None, None], [None, None]]
    lines.append("Fuochi " + " e ".join(
        f"({with_error(x, ex)}, {with_error(y, ey, m)})" for (x, y), (ex, ey) in zip(curves[0]["foci"], focus_errors)))
    axis_errors = errors.get("a") or [None] * n
    for k, (curve, error, more) in enumerate(zip(curves, axis_errors, derived), start=1):
        lines.append(f"Curva {k}: semiasse maggiore {with_error(curve['a'], error, m)}, "
                     f"minore {with_error(curve['b'], more.get('b'), m)}")
        lines.append(f"  eccentricita' {with_error(curve['eccentricity'], more.get('eccentricity'))}, "
                     f"area {with_error(curve['area'], more.get('area'), m2)}, "
                     f"perimetro {with_error(curve['perimeter'], more.get('perimeter'), m)}")
    if not document["standard_errors"]:
        lines.append("Errori standard non determinati (vedi well_determined nel JSON)")
    elif document.get("standard_errors_with_suspects"):
        lines.append("Errori standard di un adattamento con punti sospetti o curve estranee")
    if not u.symbol:
        lines.append("Lunghezze in unita' del disegno")
    return lines


def add_family(msp: BaseLayout, family: Family, lines: list[str], layers: dict[str, str]) -> int:
    """Adds the family to the model space; returns how many of its
    ellipses are true ELLIPSEs."""
    n = len(family.a)
    along = max(abs(a) for a in family.a)
    across = max(family.semi_minor(k) for k in range(n))
    size = max(along, across, abs(family.c)) or 1.0
    t = family.rotation

    def world(p: float, q: float) -> tuple[float, float]:
        # The frame's X axis in the drawing is (cos t, -sin t), its Y axis (sin t, cos t).
        return family.cx + p * math.cos(t) + q * math.sin(t), family.cy - p * math.sin(t) + q * math.cos(t)

    true = sum(add_ellipse(msp, family, k, {"layer": layers[ELLIPSES]}) for k in range(n))
    c = abs(family.c)
    arm = CROSS * size
    for x, y in (world(0.0, 0.0), world(c, 0.0), world(-c, 0.0)):
        msp.add_point((x, y), dxfattribs={"layer": layers[POINTS]})
        msp.add_line((x - arm, y), (x + arm, y), dxfattribs={"layer": layers[POINTS]})
        msp.add_line((x, y - arm), (x, y + arm), dxfattribs={"layer": layers[POINTS]})
    msp.add_line(world(-along, 0.0), world(along, 0.0), dxfattribs={"layer": layers[AXES]})
    msp.add_line(world(0.0, -across), world(0.0, across), dxfattribs={"layer": layers[AXES]})
    height = TEXT_HEIGHT * size
    left = family.cx + (1 + TEXT_GAP) * size
    for i, line in enumerate(lines):
        msp.add_text(line, height=height, dxfattribs={
            "layer": layers[VALUES], "insert": (left, family.cy + size - height - i * LINE_SPACING * height)})
    return true


def created(drawing: str, *, binary: bool) -> float | None:
    """The drawing's $TDCREATE as its file holds it (None without one):
    the library sets the variable to the time it reads the file."""
    if binary:
        tags = iter(binary_tags_loader(read_bytes(drawing)))
        return header_value(tags, "$TDCREATE")
    # The header is plain ASCII in any encoding; a UTF-8 mark is skipped.
    with open(drawing, encoding="latin-1", newline=None) as f:
        if begins_with_utf8_mark(drawing):
            f.read(len(UTF8_MARK))
        return header_value(ascii_tags_loader(f), "$TDCREATE")


def header_value(tags: Iterator[DXFTag], name: str) -> float | None:
    """The number that follows the header variable `name` in `tags`, up
    to the end of the first section (the HEADER)."""
    for tag in tags:
        if tag == (0, "ENDSEC"):
            return None
        if tag == (9, name):
            value = next(tags, None)
            return float(value.value) if value is not None and value.code == 40 else None
    return None


def write_drawing_copy(drawing: str, target: str, document: dict[str, Any]) -> CopySummary:
    """Writes to `target` the copy of the user's drawing at `drawing` with
    the family of esporta's `document` (drawing units) on layers of its own."""
    doc = open_drawing(drawing)
    binary = is_binary_dxf_file(drawing)
    when = created(drawing, binary=binary)
    if when is not None:
        doc.header["$TDCREATE"] = when
    loaded = doc.loaded_dxfversion or doc.dxfversion
    layers = free_layers(doc)
    for documented, name in layers.items():
        doc.layers.add(name, color=LAYER_COLOURS[documented])
    code = doc.header.get("$INSUNITS", 0)
    family = family_of(document)
    true = add_family(doc.modelspace(), family, value_lines(document, unit(code)), layers)
    doc.saveas(target, fmt="bin" if binary else "asc")
    return CopySummary(true, len(family.a) - true, layers, doc.dxfversion, loaded)


def copy_summary(name: str, drawing: str, found: CopySummary) -> str:
    """What the copy holds, and what it could not hold as the drawing has it."""
    release = RELEASES.get(found.version, found.version)
    text = (f"{name}: copia di '{drawing}' con le {found.ellipses + found.chains} ellissi, il centro, i fuochi, "
            f"gli assi e i valori sui layer {', '.join(found.layers.values())}")
    if found.chains:
        why = "che non ha ELLIPSE" if found.ellipses == 0 else "per le ellissi troppo schiacciate per una ELLIPSE"
        text += (f"\n{name}: DXF {release}, {why}: {found.chains} ellissi sono catene di {CHAIN_SEGMENTS} LINE")
    if found.loaded_version != found.version:
        text += (f"\n{name}: '{drawing}' e' DXF {RELEASES.get(found.loaded_version, found.loaded_version)}, che "
                 f"non si puo' scrivere: la copia e' DXF {release}")
    renamed = [name for documented, name in found.layers.items() if name != documented]
    if renamed:
        text += f"\n{name}: il disegno ha gia' layer con i nomi di orbilla: i nuovi sono {', '.join(renamed)}"
    return text
