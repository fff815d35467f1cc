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

from .curva import Curva, XY
from .guasto import Guasto, leggibyte

Separatore = str | None   # None: blanks
Colonne = tuple[int, int]   # the X and Y columns, counted from 0
RigaElenco = tuple[int, str]   # a line's number in its file and its text

NUMERO = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")
SEPARATORI = (";", "\t", ",", None)   # None: blanks
NOMI = {";": "punto e virgola", "\t": "tabulazione", ",": "virgola", None: "spazi"}


def valore(text: str) -> float | None:
    """The number a field holds, or None. One comma and no point is a
    decimal comma: a field holds a comma only where it is not a separator."""
    text = text.strip()
    if text.count(",") == 1 and "." not in text:
        text = text.replace(",", ".")
    return float(text) if NUMERO.match(text) else None


def campi(line: str, sep: Separatore) -> list[str]:
    if sep is None:
        return line.split()
    return next(csv.reader([line], delimiter=sep))


def leggitesto(path: str) -> str:
    data = leggibyte(path)
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError:
        return data.decode("latin-1")  # every byte is a character of it


def righeelenco(text: str) -> list[RigaElenco]:
    """The lines that hold something, with their numbers in the file;
    lines starting with # are remarks."""
    out = []
    for n, line in enumerate(io.StringIO(text, newline=None), start=1):
        line = line.rstrip("\r\n")
        if line.strip() and not line.lstrip().startswith("#"):
            out.append((n, line))
    return out


def colonnexy(header: str | None, sep: Separatore, scelte: Colonne | None) -> Colonne:
    if scelte is not None:
        return scelte
    if header is not None:
        names = [f.strip().strip('"').upper() for f in campi(header, sep)]
        if "X" in names and "Y" in names:
            return names.index("X"), names.index("Y")
    return 0, 1


def coppia(line: str, sep: Separatore, ix: int, iy: int) -> XY | None:
    fields = campi(line, sep)
    if len(fields) <= max(ix, iy):
        return None
    x, y = valore(fields[ix]), valore(fields[iy])
    return None if x is None or y is None else (x, y)


def prova(lines: list[RigaElenco], sep: Separatore, scelte: Colonne | None) -> list[XY] | None:
    """The points with separator `sep`, or None if some line but the first
    does not give them. The first line is a header when it does not."""
    ix, iy = scelte if scelte is not None else (0, 1)
    body = lines
    if lines and coppia(lines[0][1], sep, ix, iy) is None:
        body = lines[1:]
        ix, iy = colonnexy(lines[0][1], sep, scelte)
    pts = [coppia(line, sep, ix, iy) for _, line in body]
    return None if None in pts else pts


def leggielenco(path: str, *, scelte: Colonne | None = None) -> Curva:
    """One curve from the point list at `path`; `scelte` are the X and Y
    columns counted from 0, or None."""
    lines = righeelenco(leggitesto(path))
    for sep in SEPARATORI:
        if sep is not None and not any(sep in line for _, line in lines):
            continue
        pts = prova(lines, sep, scelte)
        if pts is not None:
            break
    else:
        n, line = primariga(lines, scelte)
        raise Guasto(f"'{path}', riga {n}: non vi si leggono X e Y ({line[:60]!r}): {perche(lines, line, scelte)}")
    if not pts:
        raise Guasto(f"'{path}' non contiene alcun punto")
    if not all(math.isfinite(c) for p in pts for c in p):
        raise Guasto(f"'{path}' contiene coordinate non finite")
    return Curva(path, None, pts)


def perche(lines: list[RigaElenco], line: str, scelte: Colonne | None) -> str:
    """What keeps `line` from giving X and Y, read with the separator it
    holds first, and the columns that would give them."""
    sep = next((c for c in SEPARATORI if c is not None and c in line), None)
    fields = campi(line, sep)
    header = lines[0][1] if lines and coppia(lines[0][1], sep, *(scelte or (0, 1))) is None else None
    ix, iy = colonnexy(header, sep, scelte)
    numbers = [i for i, f in enumerate(fields) if valore(f) is not None]
    hint = (f"; le colonne {numbers[0] + 1} e {numbers[1] + 1} sono numeri: provare --colonne "
            f"{numbers[0] + 1},{numbers[1] + 1}" if len(numbers) >= 2 and numbers[:2] != [ix, iy] else "")
    if len(fields) <= max(ix, iy):
        asked = (f" chiesta con --colonne {ix + 1},{iy + 1}" if scelte is not None
                 else "; servono X e Y separati da virgola, punto e virgola, tabulazione o spazi")
        return (f"con separatore {NOMI[sep]} ha {len(fields)} colonn{'a' if len(fields) == 1 else 'e'}, "
                f"manca la colonna {max(ix, iy) + 1}{asked}{hint}")
    bad = ix if valore(fields[ix]) is None else iy
    return f"la colonna {bad + 1} ({fields[bad].strip()[:30]!r}) non e' un numero{hint}"


def primariga(lines: list[RigaElenco], scelte: Colonne | None) -> RigaElenco:
    """The first line after the header place that gives no pair with any
    separator: the one to show the user."""
    ix, iy = scelte if scelte is not None else (0, 1)
    for n, line in lines[1:]:
        if all(coppia(line, sep, ix, iy) is None for sep in SEPARATORI):
            return n, line
    return lines[1] if len(lines) > 1 else lines[0]
