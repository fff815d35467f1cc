"""Which columns of a point list's header hold X and Y, by the names survey
and CAD software give them: X and Y, or east and north in Italian and
English, whole or as initials, in any order and beside a point-number or a
code column, which is named too. X is east and Y north, as in a drawing.

A name is compared without case, quotes, blanks, punctuation and a unit
in brackets after it ("Est (m)", "EASTING[m]"), so that the spellings of
the common exports need no entry of their own."""
import re
from dataclasses import dataclass

# The pairs of names a header may use, the first pair found wins: a list
# with "X" and "Y" takes them even if it also has an "N" point column.
PAIRS = (
    (frozenset({"x", "coordx", "coordinatax"}), frozenset({"y", "coordy", "coordinatay"})),
    (frozenset({"e", "est", "east", "easting", "eastings", "coordest", "coordinataest"}),
     frozenset({"n", "nord", "north", "northing", "northings", "coordnord", "coordinatanord"})),
)
# The names a header gives the points' numbers. Not "n", which is north.
NUMBER_NAMES = frozenset({"punto", "punti", "pto", "pt", "ptid", "ptno", "npunto", "numeropunto", "numero", "num",
                          "nr", "no", "point", "pointid", "pointno", "pointnumber", "pointname", "name", "nome", "id"})
UNIT = re.compile(r"[\(\[].*?[\)\]]")
NOT_A_LETTER = re.compile(r"[^0-9a-z]")


def key(name: str) -> str:
    """A header field as the tables hold it: 'Est (m)' -> 'est'."""
    return NOT_A_LETTER.sub("", UNIT.sub("", name.strip().strip('"').casefold()))


@dataclass(frozen=True)
class Columns:
    """The X and Y columns, counted from 0, and their names as the header writes them."""
    x: int
    y: int
    x_name: str
    y_name: str


def header_columns(fields: list[str]) -> Columns | None:
    """The X and Y columns a header names, or None if it names no pair."""
    keys = [key(f) for f in fields]
    for xs, ys in PAIRS:
        ix = next((i for i, k in enumerate(keys) if k in xs), None)
        iy = next((i for i, k in enumerate(keys) if k in ys), None)
        if ix is not None and iy is not None and ix != iy:
            return Columns(ix, iy, fields[ix].strip().strip('"'), fields[iy].strip().strip('"'))
    return None


def named_column(fields: list[str], name: str) -> int | None:
    """The column a header calls `name` (compared as keys), or None."""
    wanted = key(name)
    return next((i for i, f in enumerate(fields) if key(f) == wanted and wanted), None)


def number_column(fields: list[str], taken: tuple[int, int]) -> int | None:
    """The column a header names as the points' numbers, other than the X
    and Y columns `taken`, or None."""
    return next((i for i, f in enumerate(fields) if key(f) in NUMBER_NAMES and i not in taken), None)
