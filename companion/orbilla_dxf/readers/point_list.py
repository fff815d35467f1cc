"""A point list as digitiser tools export it: CSV or text, one point a
line, X and Y separated by a comma, a semicolon, a tab or blanks, with an
optional header line.

The separator is the first of semicolon, tab, comma and blanks with which
every line but the header gives at least two numbers. A decimal comma is
taken wherever it cannot be the separator: with a semicolon, a tab or
blanks between the values, or inside quotes. X and Y are the columns named
X and Y in the header, else the first two (or those the user names)."""
import csv
import io
import math
import re

from .curve import Curve, XY
from ..core.fault import Fault, read_bytes

Separator = str | None   # None: blanks
Columns = tuple[int, int]   # the X and Y columns, counted from 0
ListLine = tuple[int, str]   # a line's number in its file and its text

NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")
SEPARATORS = (";", "\t", ",", None)   # None: blanks
SEPARATOR_NAMES = {";": "punto e virgola", "\t": "tabulazione", ",": "virgola", None: "spazi"}


def field_number(text: str) -> float | None:
    """The number a field holds, or None. One comma and no point is a
    decimal comma: a field holds a comma only where it is not a separator."""
    text = text.strip()
    if text.count(",") == 1 and "." not in text:
        text = text.replace(",", ".")
    return float(text) if NUMBER.match(text) else None


def split_fields(line: str, sep: Separator) -> list[str]:
    if sep is None:
        return line.split()
    return next(csv.reader([line], delimiter=sep))


def read_text(path: str) -> str:
    data = read_bytes(path)
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError:
        return data.decode("latin-1")  # every byte is a character of it


def list_lines(text: str) -> list[ListLine]:
    """The lines that hold something, with their numbers in the file;
    lines starting with # are remarks."""
    out = []
    for n, line in enumerate(io.StringIO(text, newline=None), start=1):
        line = line.rstrip("\r\n")
        if line.strip() and not line.lstrip().startswith("#"):
            out.append((n, line))
    return out


def xy_columns(header: str | None, sep: Separator, chosen_columns: Columns | None) -> Columns:
    if chosen_columns is not None:
        return chosen_columns
    if header is not None:
        names = [f.strip().strip('"').upper() for f in split_fields(header, sep)]
        if "X" in names and "Y" in names:
            return names.index("X"), names.index("Y")
    return 0, 1


def xy_pair(line: str, sep: Separator, ix: int, iy: int) -> XY | None:
    fields = split_fields(line, sep)
    if len(fields) <= max(ix, iy):
        return None
    x, y = field_number(fields[ix]), field_number(fields[iy])
    return None if x is None or y is None else (x, y)


def try_separator(lines: list[ListLine], sep: Separator, chosen_columns: Columns | None) -> list[XY] | None:
    """The points with separator `sep`, or None if some line but the first
    does not give them. The first line is a header when it does not."""
    ix, iy = chosen_columns if chosen_columns is not None else (0, 1)
    body = lines
    if lines and xy_pair(lines[0][1], sep, ix, iy) is None:
        body = lines[1:]
        ix, iy = xy_columns(lines[0][1], sep, chosen_columns)
    pts = [xy_pair(line, sep, ix, iy) for _, line in body]
    return None if None in pts else pts


def read_point_list(path: str, *, chosen_columns: Columns | None = None) -> Curve:
    """One curve from the point list at `path`; `chosen_columns` are the X and Y
    columns counted from 0, or None."""
    lines = list_lines(read_text(path))
    for sep in SEPARATORS:
        if sep is not None and not any(sep in line for _, line in lines):
            continue
        pts = try_separator(lines, sep, chosen_columns)
        if pts is not None:
            break
    else:
        n, line = first_bad_line(lines, chosen_columns)
        why = why_no_pair(lines, line, chosen_columns)
        raise Fault(f"'{path}', riga {n}: non vi si leggono X e Y ({line[:60]!r}): {why}")
    if not pts:
        raise Fault(f"'{path}' non contiene alcun punto")
    if not all(math.isfinite(c) for p in pts for c in p):
        raise Fault(f"'{path}' contiene coordinate non finite")
    return Curve(path, None, pts)


def why_no_pair(lines: list[ListLine], line: str, chosen_columns: Columns | None) -> str:
    """What keeps `line` from giving X and Y, read with the separator it
    holds first, and the columns that would give them."""
    sep = next((c for c in SEPARATORS if c is not None and c in line), None)
    fields = split_fields(line, sep)
    header = lines[0][1] if lines and xy_pair(lines[0][1], sep, *(chosen_columns or (0, 1))) is None else None
    ix, iy = xy_columns(header, sep, chosen_columns)
    numbers = [i for i, f in enumerate(fields) if field_number(f) is not None]
    hint = (f"; le colonne {numbers[0] + 1} e {numbers[1] + 1} sono numeri: provare --colonne "
            f"{numbers[0] + 1},{numbers[1] + 1}" if len(numbers) >= 2 and numbers[:2] != [ix, iy] else "")
    if len(fields) <= max(ix, iy):
        asked = (f" chiesta con --colonne {ix + 1},{iy + 1}" if chosen_columns is not None
                 else "; servono X e Y separati da virgola, punto e virgola, tabulazione o spazi")
        return (f"con separatore {SEPARATOR_NAMES[sep]} ha {len(fields)} colonn{'a' if len(fields) == 1 else 'e'}, "
                f"manca la colonna {max(ix, iy) + 1}{asked}{hint}")
    bad = ix if field_number(fields[ix]) is None else iy
    return f"la colonna {bad + 1} ({fields[bad].strip()[:30]!r}) non e' un numero{hint}"


def first_bad_line(lines: list[ListLine], chosen_columns: Columns | None) -> ListLine:
    """The first line after the header place that gives no pair with any
    separator: the one to show the user."""
    ix, iy = chosen_columns if chosen_columns is not None else (0, 1)
    for n, line in lines[1:]:
        if all(xy_pair(line, sep, ix, iy) is None for sep in SEPARATORS):
            return n, line
    return lines[1] if len(lines) > 1 else lines[0]
