"""A point list as digitiser tools export it: CSV or text, one point a
line, X and Y separated by a comma, a semicolon, a tab or blanks, with an
optional header line, one curve or (with a curve-number column) several.

The separator is the first of semicolon, tab, comma and blanks with which
every line but the header gives at least two numbers. A decimal comma is
taken wherever it cannot be the separator: with a semicolon, a tab or
blanks between the values, or inside quotes. X and Y are the columns the
header names as X and Y, or as east and north (readers/list_columns.py),
else the first two (or those the user names), unless the first column
numbers the points (readers/point_numbers.py) and the next two are X and
Y; how they were taken is said with the ranges of X and Y, so that
columns taken the other way round show. The points' numbers, from the
column the header names so or from a first column that runs as they do,
are kept with the lines the points are on, to find a point again."""
import csv
import io
import math
import re
from dataclasses import dataclass, replace

from .curve import Curve, XY
from .list_columns import header_columns, named_column, number_column
from .point_numbers import numbering_doubt, rises_as_numbers
from .text_encoding import not_text
from ..core.fault import Fault
from ..core.input_files import read_bytes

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
    """The text of a list: UTF-8 with or without its mark, else Latin-1;
    a file in another encoding, or no text, is refused naming it."""
    data = read_bytes(path)
    why = not_text(data)
    if why is not None:
        raise Fault(f"'{path}' {why}")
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


@dataclass(frozen=True)
class ListReading:
    """A point list as read: its separator, its header's fields (None
    without a header), the X and Y columns, whether the user chose them,
    the names the header gives them (None when not taken by name), the
    lines of points and the points, and the column of the points' numbers
    with their texts (None: the list has none)."""
    separator: Separator
    header: list[str] | None
    columns: Columns
    chosen: bool
    names: tuple[str, str] | None
    body: list[ListLine]
    points: list[XY]
    number_column: int | None = None
    numbers: list[str] | None = None


def xy_columns(header: str | None, sep: Separator, chosen_columns: Columns | None
               ) -> tuple[Columns, tuple[str, str] | None]:
    """The X and Y columns, and their names when the header gives them."""
    if chosen_columns is not None:
        return chosen_columns, None
    if header is not None:
        found = header_columns(split_fields(header, sep))
        if found is not None:
            return (found.x, found.y), (found.x_name, found.y_name)
    return (0, 1), None


def xy_pair(line: str, sep: Separator, ix: int, iy: int) -> XY | None:
    fields = split_fields(line, sep)
    if len(fields) <= max(ix, iy):
        return None
    x, y = field_number(fields[ix]), field_number(fields[iy])
    return None if x is None or y is None else (x, y)


def try_separator(lines: list[ListLine], sep: Separator, chosen_columns: Columns | None) -> ListReading | None:
    """The list read with separator `sep`, or None if some line but the
    first does not give X and Y. The first line is a header when it does not."""
    columns = chosen_columns if chosen_columns is not None else (0, 1)
    body, header, names = lines, None, None
    if lines and xy_pair(lines[0][1], sep, *columns) is None:
        body, header = lines[1:], split_fields(lines[0][1], sep)
        columns, names = xy_columns(lines[0][1], sep, chosen_columns)
    pts = [xy_pair(line, sep, *columns) for _, line in body]
    if None in pts:
        return None
    return ListReading(sep, header, columns, chosen_columns is not None, names, body,
                       [p for p in pts if p is not None])


def read_list(path: str, *, chosen_columns: Columns | None = None, numbered: bool = True) -> ListReading:
    """The point list at `path` as read; `chosen_columns` are the X and Y
    columns counted from 0, or None; `numbered`: a column of the points'
    numbers is looked for (orbilla's own lists take the first two columns
    whatever they hold)."""
    lines = list_lines(read_text(path))
    for sep in SEPARATORS:
        if sep is not None and not any(sep in line for _, line in lines):
            continue
        reading = try_separator(lines, sep, chosen_columns)
        if reading is not None:
            break
    else:
        n, line = first_bad_line(lines, chosen_columns)
        why = why_no_pair(lines, line, chosen_columns)
        raise Fault(f"'{path}', riga {n}: non vi si leggono X e Y ({line[:60]!r}): {why}")
    if not reading.points:
        raise Fault(f"'{path}' non contiene alcun punto")
    if numbered:
        reading = with_numbers(path, reading)
    if not all(math.isfinite(c) for p in reading.points for c in p):
        raise Fault(f"'{path}' contiene coordinate non finite")
    return reading


def read_point_list(path: str) -> Curve:
    """One curve from the point list at `path`, its first two columns as orbilla reads them."""
    return Curve(path, None, read_list(path, numbered=False).points)


def column_texts(reading: ListReading, index: int) -> list[str]:
    """The texts of column `index` (from 0) in each line of points; every line has it."""
    return [split_fields(line, reading.separator)[index].strip().strip('"') for _, line in reading.body]


def with_numbers(path: str, reading: ListReading) -> ListReading:
    """The reading with the column of the points' numbers: the one the
    header names so, or a first column that runs as numbers do beside X
    and Y taken otherwise. Without a header naming X and Y and without
    --colonne, such a first column moves X and Y to the next two, or,
    where it could be X as well, the list is refused."""
    widths = {len(split_fields(line, reading.separator)) for _, line in reading.body}
    if reading.header is not None:
        named = number_column(reading.header, reading.columns)
        if named is not None and named < min(widths):
            return replace(reading, number_column=named, numbers=column_texts(reading, named))
    if min(widths) < 3 or not rises_as_numbers(column_texts(reading, 0)):
        return reading
    if reading.names is not None or reading.chosen:
        return reading if 0 in reading.columns else replace(reading, number_column=0,
                                                            numbers=column_texts(reading, 0))
    first, second, third = (column_texts(reading, k) for k in range(3))
    if any(field_number(t) is None for t in second + third):
        return reading
    doubt = numbering_doubt(first, second, third)
    if doubt is not None:
        raise Fault(f"'{path}': non si sa se la colonna 1 numera i punti o e' la X: i suoi interi crescono come "
                    f"numeri di punto, ma {doubt}; colonne: {columns_seen(reading, min(widths))}; dare "
                    "--colonne 2,3 se la colonna 1 numera i punti, --colonne 1,2 se e' la X")
    points = [xy_pair(line, reading.separator, 1, 2) for _, line in reading.body]
    return replace(reading, columns=(1, 2), points=[p for p in points if p is not None], number_column=0,
                   numbers=first)


def columns_seen(reading: ListReading, width: int) -> str:
    """Each column the lines of points share, by its range or as text."""
    out = []
    for k in range(width):
        values = [field_number(t) for t in column_texts(reading, k)]
        numbers = [v for v in values if v is not None]
        out.append(f"{k + 1} da {_coordinate(min(numbers))} a {_coordinate(max(numbers))}"
                   if len(numbers) == len(values) else f"{k + 1} di testo")
    return ", ".join(out)


def curve_column_index(path: str, reading: ListReading, column: str) -> int:
    """The column `column` names: its number counted from 1, or its name in the header."""
    if column.isdigit():
        index = int(column) - 1
        if index < 0:
            raise Fault(f"--curva {column}: le colonne si contano da 1")
    else:
        found = named_column(reading.header or [], column)
        if found is None:
            names = ", ".join(f.strip() for f in reading.header) if reading.header else "nessuna intestazione"
            raise Fault(f"--curva {column}: '{path}' non ha una colonna con questo nome ({names})")
        index = found
    if index in reading.columns:
        raise Fault(f"--curva {column}: in '{path}' e' la colonna di {'X' if index == reading.columns[0] else 'Y'}")
    return index


def split_by_curve(path: str, reading: ListReading, column: str) -> list[Curve]:
    """The points of the list as curves by the value of the column
    `column`, in the order each value first appears."""
    index = curve_column_index(path, reading, column)
    curves: dict[str, list[int]] = {}
    for i, (n, line) in enumerate(reading.body):
        fields = split_fields(line, reading.separator)
        if len(fields) <= index or not fields[index].strip():
            raise Fault(f"'{path}', riga {n}: manca il numero di curva (colonna {index + 1})")
        curves.setdefault(fields[index].strip().strip('"'), []).append(i)
    return [Curve(f"{path}: curva {key}", None, [reading.points[i] for i in rows], source=path, code=key,
                  numbers=None if reading.numbers is None else [reading.numbers[i] for i in rows],
                  lines=[reading.body[i][0] for i in rows])
            for key, rows in curves.items()]


def list_curve(path: str, reading: ListReading) -> Curve:
    """The list as one curve."""
    return Curve(path, None, reading.points, source=path, numbers=reading.numbers,
                 lines=[n for n, _ in reading.body])


def _coordinate(v: float) -> str:
    # Twelve digits keep a survey's millions of metres and their millimetres.
    return f"{v:.12g}"


def number_words(reading: ListReading) -> str:
    """Which column numbers the points, by its name where the header gives it, for the summary."""
    k = reading.number_column
    if k is None:
        return ""
    if reading.header is not None and number_column(reading.header, reading.columns) == k:
        name = reading.header[k].strip().strip('"')
        return f"numero del punto = colonna {name} ({k + 1}), "
    return f"numero del punto = colonna {k + 1}, "


def reading_summary(path: str, reading: ListReading) -> str:
    """Which columns were taken for X and Y, and how, with the ranges they
    give: a list taken the other way round shows in them."""
    (ix, iy), names = reading.columns, reading.names
    number = number_words(reading)
    if names is not None:
        how = f"{number}X = colonna {names[0]} ({ix + 1}), Y = colonna {names[1]} ({iy + 1})"
    elif reading.chosen:
        how = f"{number}X = colonna {ix + 1}, Y = colonna {iy + 1} (--colonne)"
    elif reading.header is not None:
        how = f"intestazione senza nomi di X e Y: {number}X = colonna {ix + 1}, Y = colonna {iy + 1}"
    else:
        how = f"senza intestazione: {number}X = colonna {ix + 1}, Y = colonna {iy + 1}"
    xs, ys = [p[0] for p in reading.points], [p[1] for p in reading.points]
    return (f"{path}: {how}; X da {_coordinate(min(xs))} a {_coordinate(max(xs))}, "
            f"Y da {_coordinate(min(ys))} a {_coordinate(max(ys))}")


def why_no_pair(lines: list[ListLine], line: str, chosen_columns: Columns | None) -> str:
    """What keeps `line` from giving X and Y, read with the separator it
    holds first, and the columns that would give them."""
    sep = next((c for c in SEPARATORS if c is not None and c in line), None)
    fields = split_fields(line, sep)
    header = lines[0][1] if lines and xy_pair(lines[0][1], sep, *(chosen_columns or (0, 1))) is None else None
    (ix, iy), _ = xy_columns(header, sep, chosen_columns)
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
