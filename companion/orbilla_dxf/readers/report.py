"""orbilla's report `orbilla.txt` read back: the input's name, the points
per curve, the starting values echoed, the final values and the residual
of every point with its class.

The report is fixed-width text with CR LF line ends (LF alone is taken
too). It is read line by
line against the texts orbilla writes, so that a file that is not one of
its reports, one that is cut off and one of a run that stopped before its
results are each refused with their own reason. Numbers are kept as the
report's texts beside their values: a table written from them shows the
report's digits, not those of a double read back."""
import math
import re
import sys
from collections.abc import Callable
from dataclasses import dataclass, field
from typing import Any, overload

import numpy as np

from ..model.family import Family
from ..core.fault import Fault
from ..core.read_once import read_once
from ..core.input_files import read_bytes, require_file
from ..core.limits import MAX_RESULT_BYTES

TITLE = "Programma per l'interpolazione di una o piu' ellissi"
FINAL_TITLE = "Valori finali parametri ellissi interpolanti"
TABLE_HEADER = "          X            Y          Scarto (val. neg. -> punto interno)"

# The decimals orbilla prints: the echo of the input's points, the starting
# values, the tables' X and Y, and the final values, residuals and RMS.
ECHO_DECIMALS = 4
START_DECIMALS = 5
POINT_DECIMALS = 6
FINAL_DECIMALS = 9

# The writer's fixed notation; from 1e36 upwards it writes an exponent.
FIXED_NUMBER = r"(-?\d+\.\d+(?:[eE][+-]?\d+)?)"
COUNT_LINE = re.compile(r"^Numero punti letti curva +(\d+) (-?\d+)$")


def value_line(label: str, *, curve: bool = False) -> re.Pattern[str]:
    """A line of `label`, a curve's number after it if `curve`, and a value."""
    return re.compile("^" + label + (r" +(\d+)" if curve else "") + " +" + FIXED_NUMBER + "$")


START_LINES = [("cx", value_line("Coordinata approssimata X centro")),
               ("cy", value_line("Coordinata approssimata Y centro")),
               ("rotation_deg_cw", value_line("Rotazione approssimata in gradi")),
               ("c", value_line("Distanza approssimata centro fuoco"))]
START_AXIS_LINE = value_line("Semiasse maggiore approssimato", curve=True)
RMS_LINE = value_line("Scarto quadratico medio")
SHARED_LINES = [("c", value_line("Distanza fuoco centro")), ("cx", value_line("Delta X")),
                ("cy", value_line("Delta Y")),
                ("rotation_deg_cw", value_line("Rotazione in gradi"))]
MAJOR_LINE = value_line("Semiasse maggiore", curve=True)
MINOR_LINE = value_line("Semiasse minore", curve=True)
TABLE_TITLE = re.compile(r"^Punti sull'orbilla +(\d+)$")
ROW = re.compile(r"^ *(\d+) +" + FIXED_NUMBER + " +" + FIXED_NUMBER + " +" + FIXED_NUMBER + r"(  \*\*|  \*)?$")
CURVE_RMS_LINE = value_line("SQM curva")

# The report's marks and the names the exports give the classes.
CLASSES = {"": "near", "*": "middle", "**": "far"}


@dataclass(frozen=True)
class ResidualRow:
    """One row of a residual table, its numbers as the report's texts."""
    number: int
    x: str
    y: str
    residual: str
    class_name: str   # near, middle or far


def coordinates(rows: list[ResidualRow]) -> np.ndarray:
    """The X Y of a residual table's rows as an (n, 2) array."""
    return np.array([(float(p.x), float(p.y)) for p in rows], dtype=float).reshape(-1, 2)


@dataclass
class Report:
    input_name: str
    npt: list[int]
    start: dict[str, Any]     # c, cx, cy, rotation_deg_cw and the list a, as echoed
    rms: float
    shared: dict[str, float]  # c, cx, cy, rotation_deg_cw
    a: list[float]
    b: list[float]
    points: list[list[ResidualRow]]     # per curve, its list of ResidualRow
    curve_rms: list[float]
    # The RMS of each progress block of the search, in their order.
    blocks: list[float] = field(default_factory=list)
    # k when orbilla ran on the user's points times 10^k and the values
    # here are back in the user's units (readers/user_units.py); 0 for
    # orbilla's own.
    scale: int = 0

    def family(self) -> Family:
        """The fitted family, its rotation in radians."""
        s = self.shared
        return Family(c=s["c"], cx=s["cx"], cy=s["cy"], rotation=math.radians(s["rotation_deg_cw"]),
                      a=tuple(self.a))


class ReportLines:
    """The report's lines with a cursor; every refusal names the file and
    the line where the report stops being what orbilla writes."""

    def __init__(self, path: str, lines: list[str]) -> None:
        self.path = path
        self.lines = lines
        self.n = 0

    def at_end(self) -> bool:
        return self.n >= len(self.lines)

    def next_line(self, what: str) -> str:
        if self.at_end():
            raise Fault(f"'{self.path}' e' tronco: finisce dove ci vorrebbe {what}")
        self.n += 1
        return self.lines[self.n - 1]

    def value(self, text: str) -> float:
        """A number of the line last read as a double. orbilla computes in
        extended precision, whose range goes far beyond a double's: a value
        beyond it (a coordinate of 1e309 is read, and written, as it is)
        reads as infinite, and nothing computed from it would be a number."""
        v = float(text)
        if not math.isfinite(v):
            raise Fault(f"'{self.path}', riga {self.n}: il valore {text} supera il massimo di un numero in doppia "
                        f"precisione ({sys.float_info.max:.1e}), con cui si calcola qui: esprimere il disegno "
                        "in un'altra unita' o correggere i punti")
        return v

    @overload
    def expect(self, pattern: re.Pattern[str], what: str) -> re.Match[str]: ...

    @overload
    def expect(self, pattern: str, what: str) -> bool: ...

    def expect(self, pattern: re.Pattern[str] | str, what: str) -> re.Match[str] | bool:
        """The next line's match of `pattern`, or True for the line that is
        `pattern` itself."""
        line = self.next_line(what)
        m = pattern.match(line) if hasattr(pattern, "match") else (line == pattern)
        if not m:
            raise Fault(f"'{self.path}', riga {self.n}: ci vorrebbe {what}, c'e' {line[:60]!r}")
        return m

    def skip_to(self, predicate: Callable[[str], bool]) -> str | None:
        """Moves past the lines up to the first for which `predicate` holds;
        that line (or None at the end of the file)."""
        while not self.at_end():
            line = self.next_line("")
            if predicate(line):
                return line
        return None


def report_lines(path: str) -> ReportLines:
    require_file(path, limit=MAX_RESULT_BYTES)
    text = read_bytes(path).decode("latin-1")
    # orbilla ends its lines in CR LF; an editor or a copy may have left LF.
    end = "\r\n" if "\r\n" in text else "\n"
    if not text.startswith(TITLE + end):
        raise Fault(f"'{path}' non e' un rapporto di orbilla: non comincia con il titolo del programma")
    if not text.endswith(end):
        raise Fault(f"'{path}' e' tronco: la sua ultima riga non e' finita")
    return ReportLines(path, text[:-len(end)].split(end))


def read_header(r: ReportLines) -> tuple[str, list[int]]:
    """The input's name and the points per curve."""
    r.next_line("il titolo")
    r.next_line("la riga del programma")
    r.expect("", "una riga vuota")
    m = r.expect(re.compile(r"^File ingresso (.*)$"), "il nome del file d'ingresso")
    input_name = m.group(1)
    r.expect("", "una riga vuota")
    npt: list[int] = []
    while True:
        line = r.next_line("il numero di punti letti")
        count = COUNT_LINE.match(line)
        if not count:
            break
        if int(count.group(1)) != len(npt) + 1:
            raise Fault(f"'{r.path}', riga {r.n}: la curva {count.group(1)} non segue la {len(npt)}")
        npt.append(max(0, int(count.group(2))))
    if not npt and all(line == "" for line in r.lines[r.n - 1:]):
        # No curve read (a drawing of LWPOLYLINEs only): orbilla stopped
        # after the header, whatever its status.
        raise Fault(f"'{r.path}' e' il rapporto di una corsa che non e' arrivata ai valori di partenza "
                    "(orbilla si e' fermato con un errore, o il file e' tronco)")
    if not npt:
        raise Fault(f"'{r.path}', riga {r.n}: mancano i numeri di punti letti per curva")
    return input_name, npt


def read_start_block(r: ReportLines, curve_count: int) -> dict[str, Any]:
    """The starting values echoed before the search. A report that ends
    before them belongs to a run that stopped while reading its input."""
    found = r.skip_to(lambda line: line.startswith("Coordinata approssimata X centro"))
    if found is None:
        raise Fault(f"'{r.path}' e' il rapporto di una corsa che non e' arrivata ai valori di partenza "
                    "(orbilla si e' fermato con un errore, o il file e' tronco)")
    r.n -= 1
    out: dict[str, Any] = {}
    for key, pattern in START_LINES:
        out[key] = r.value(r.expect(pattern, "un valore di partenza").group(1))
    out["a"] = [r.value(r.expect(START_AXIS_LINE, f"il semiasse di partenza della curva {k}").group(2))
                for k in range(1, curve_count + 1)]
    return out


def read_final_values(r: ReportLines, curve_count: int) -> tuple[float, dict[str, float], list[float], list[float]]:
    """The final values block; a report without it belongs to a run that
    stopped during the search."""
    if r.skip_to(lambda line: line == FINAL_TITLE) is None:
        raise Fault(f"'{r.path}' e' il rapporto di una corsa che non e' arrivata ai valori finali "
                    "(orbilla si e' fermato con un errore, o il file e' tronco)")
    rms = r.value(r.expect(RMS_LINE, "lo scarto quadratico medio").group(1))
    r.expect("", "una riga vuota")
    shared = {key: r.value(r.expect(pattern, "un valore finale").group(1)) for key, pattern in SHARED_LINES}
    a, b = [], []
    for k in range(1, curve_count + 1):
        m = r.expect(MAJOR_LINE, f"il semiasse maggiore della curva {k}")
        n = r.expect(MINOR_LINE, f"il semiasse minore della curva {k}")
        if int(m.group(1)) != k or int(n.group(1)) != k:
            raise Fault(f"'{r.path}', riga {r.n}: i semiassi non sono quelli della curva {k}")
        a.append(r.value(m.group(2)))
        b.append(r.value(n.group(2)))
    return rms, shared, a, b


def read_table(r: ReportLines, k: int, n: int) -> tuple[list[ResidualRow], float]:
    """The residual table of curve k, of n points, and its RMS."""
    m = r.expect(TABLE_TITLE, f"la tabella della curva {k}")
    if int(m.group(1)) != k:
        raise Fault(f"'{r.path}', riga {r.n}: la tabella della curva {m.group(1)} al posto della {k}")
    r.expect(TABLE_HEADER, f"l'intestazione della tabella della curva {k}")
    points = []
    for j in range(1, n + 1):
        m = r.expect(ROW, f"il punto {j} della curva {k} (ne ha {n})")
        if int(m.group(1)) != j:
            raise Fault(f"'{r.path}', riga {r.n}: il punto {m.group(1)} al posto del {j} della curva {k}")
        for text in m.group(2, 3, 4):
            r.value(text)
        points.append(ResidualRow(j, m.group(2), m.group(3), m.group(4), CLASSES[(m.group(5) or "").strip()]))
    rms = r.value(r.expect(CURVE_RMS_LINE, f"lo scarto della curva {k}").group(1))
    r.expect("", "una riga vuota")
    return points, rms


@read_once
def read_report(path: str) -> Report:
    """The report at `path`, whole, or a refusal saying what it is instead."""
    r = report_lines(path)
    input_name, npt = read_header(r)
    start = read_start_block(r, len(npt))
    search = r.n
    rms, shared, a, b = read_final_values(r, len(npt))
    # A progress block's first line is the final values' RMS line.
    blocks = [float(m.group(1)) for m in map(RMS_LINE.match, r.lines[search:r.lines.index(FINAL_TITLE, search)]) if m]
    r.expect("", "una riga vuota")
    tables = [read_table(r, k, n) for k, n in enumerate(npt, start=1)]
    return Report(input_name, npt, start, rms, shared, a, b,
                  [t[0] for t in tables], [t[1] for t in tables], blocks)
