"""The unit a drawing's coordinates are in, as its header's $INSUNITS
code says, with the short name a tick label takes and the Italian word a
sentence takes. Code 0 (and any code a drawing program does not define)
means no unit: the coordinates are drawing units."""
from dataclasses import dataclass


@dataclass(frozen=True)
class Unit:
    code: int
    symbol: str   # after a number: "10 m"; empty for drawing units
    name: str     # in a sentence: "metri"


UNITLESS = Unit(0, "", "unita' del disegno")

UNITS = {u.code: u for u in (
    Unit(1, "in", "pollici"), Unit(2, "ft", "piedi"), Unit(3, "mi", "miglia"), Unit(4, "mm", "millimetri"),
    Unit(5, "cm", "centimetri"), Unit(6, "m", "metri"), Unit(7, "km", "chilometri"),
    Unit(8, "µin", "micropollici"), Unit(9, "mil", "millesimi di pollice"), Unit(10, "yd", "iarde"),
    Unit(11, "Å", "angstrom"), Unit(12, "nm", "nanometri"), Unit(13, "µm", "micrometri"),
    Unit(14, "dm", "decimetri"), Unit(15, "dam", "decametri"), Unit(16, "hm", "ettometri"),
    Unit(17, "Gm", "gigametri"), Unit(18, "au", "unita' astronomiche"), Unit(19, "ly", "anni luce"),
    Unit(20, "pc", "parsec"), Unit(21, "ft US", "piedi US survey"), Unit(22, "in US", "pollici US survey"),
    Unit(23, "yd US", "iarde US survey"), Unit(24, "mi US", "miglia US survey"))}


def unit(code: object) -> Unit:
    """The unit of an $INSUNITS value; anything else is no unit."""
    return UNITS.get(code, UNITLESS) if isinstance(code, int) else UNITLESS


def unit_text(u: Unit) -> str:
    """'m', or 'unita' del disegno' where the drawing names no unit."""
    return u.symbol or u.name


def axis_label(axis: str, u: Unit) -> str:
    """'X (m)', or 'X (unita' del disegno)' where the drawing names no unit."""
    return f"{axis} ({unit_text(u)})"


def length(value: str, u: Unit) -> str:
    """A length with its unit's symbol, if any."""
    return f"{value} {u.symbol}" if u.symbol else value
