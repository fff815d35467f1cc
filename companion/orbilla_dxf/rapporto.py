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
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any, overload

import numpy as np

from .famiglia import Famiglia
from .guasto import Guasto, leggibyte

TITOLO = "Programma per l'interpolazione di una o piu' ellissi"
FINALI = "Valori finali parametri ellissi interpolanti"
INTESTAZIONE = "          X            Y          Scarto (val. neg. -> punto interno)"

# The writer's fixed notation; from 1e36 upwards it writes an exponent.
NUMEROFISSO = r"(-?\d+\.\d+(?:[eE][+-]?\d+)?)"
CONTI = re.compile(r"^Numero punti letti curva +(\d+) (-?\d+)$")


def riga(label: str, *, curva: bool = False) -> re.Pattern[str]:
    """A line of `label`, a curve's number after it if `curva`, and a value."""
    return re.compile("^" + label + (r" +(\d+)" if curva else "") + " +" + NUMEROFISSO + "$")


PARTENZE = [("cx", riga("Coordinata approssimata X centro")), ("cy", riga("Coordinata approssimata Y centro")),
            ("rotation_deg_cw", riga("Rotazione approssimata in gradi")),
            ("c", riga("Distanza approssimata centro fuoco"))]
ASSEPARTENZA = riga("Semiasse maggiore approssimato", curva=True)
SQM = riga("Scarto quadratico medio")
CONDIVISI = [("c", riga("Distanza fuoco centro")), ("cx", riga("Delta X")), ("cy", riga("Delta Y")),
             ("rotation_deg_cw", riga("Rotazione in gradi"))]
MAGGIORE = riga("Semiasse maggiore", curva=True)
MINORE = riga("Semiasse minore", curva=True)
CURVA = re.compile(r"^Punti sull'orbilla +(\d+)$")
RIGA = re.compile(r"^ *(\d+) +" + NUMEROFISSO + " +" + NUMEROFISSO + " +" + NUMEROFISSO + r"(  \*\*|  \*)?$")
SQMCURVA = riga("SQM curva")

# The report's marks and the names the exports give the classes.
CLASSI = {"": "near", "*": "middle", "**": "far"}


@dataclass(frozen=True)
class Punto:
    """One row of a residual table, its numbers as the report's texts."""
    numero: int
    x: str
    y: str
    scarto: str
    classe: str   # near, middle or far


def coordinate(tabella: list[Punto]) -> np.ndarray:
    """The X Y of a residual table's rows as an (n, 2) array."""
    return np.array([(float(p.x), float(p.y)) for p in tabella], dtype=float).reshape(-1, 2)


@dataclass
class Rapporto:
    ingresso: str
    npt: list[int]
    partenza: dict[str, Any]     # c, cx, cy, rotation_deg_cw and the list a, as echoed
    sqm: float
    condivisi: dict[str, float]  # c, cx, cy, rotation_deg_cw
    a: list[float]
    b: list[float]
    punti: list[list[Punto]]     # per curve, its list of Punto
    sqmcurva: list[float]

    def famiglia(self) -> Famiglia:
        """The fitted family, its rotation in radians."""
        s = self.condivisi
        return Famiglia(c=s["c"], cx=s["cx"], cy=s["cy"], rotazione=math.radians(s["rotation_deg_cw"]),
                        a=tuple(self.a))


class Righe:
    """The report's lines with a cursor; every refusal names the file and
    the line where the report stops being what orbilla writes."""

    def __init__(self, path: str, lines: list[str]) -> None:
        self.path = path
        self.lines = lines
        self.n = 0

    def fine(self) -> bool:
        return self.n >= len(self.lines)

    def prossima(self, cosa: str) -> str:
        if self.fine():
            raise Guasto(f"'{self.path}' e' tronco: finisce dove ci vorrebbe {cosa}")
        self.n += 1
        return self.lines[self.n - 1]

    @overload
    def attesa(self, pattern: re.Pattern[str], cosa: str) -> re.Match[str]: ...

    @overload
    def attesa(self, pattern: str, cosa: str) -> bool: ...

    def attesa(self, pattern: re.Pattern[str] | str, cosa: str) -> re.Match[str] | bool:
        """The next line's match of `pattern`, or True for the line that is
        `pattern` itself."""
        line = self.prossima(cosa)
        m = pattern.match(line) if hasattr(pattern, "match") else (line == pattern)
        if not m:
            raise Guasto(f"'{self.path}', riga {self.n}: ci vorrebbe {cosa}, c'e' {line[:60]!r}")
        return m

    def salta(self, cerca: Callable[[str], bool]) -> str | None:
        """Moves past the lines up to the first for which `cerca` holds;
        that line (or None at the end of the file)."""
        while not self.fine():
            line = self.prossima("")
            if cerca(line):
                return line
        return None


def righerapporto(path: str) -> Righe:
    text = leggibyte(path).decode("latin-1")
    # orbilla ends its lines in CR LF; an editor or a copy may have left LF.
    end = "\r\n" if "\r\n" in text else "\n"
    if not text.startswith(TITOLO + end):
        raise Guasto(f"'{path}' non e' un rapporto di orbilla: non comincia con il titolo del programma")
    if not text.endswith(end):
        raise Guasto(f"'{path}' e' tronco: la sua ultima riga non e' finita")
    return Righe(path, text[:-len(end)].split(end))


def intestazione(r: Righe) -> tuple[str, list[int]]:
    """The input's name and the points per curve."""
    r.prossima("il titolo")
    r.prossima("la riga del programma")
    r.attesa("", "una riga vuota")
    m = r.attesa(re.compile(r"^File ingresso (.*)$"), "il nome del file d'ingresso")
    ingresso = m.group(1)
    r.attesa("", "una riga vuota")
    npt: list[int] = []
    while True:
        line = r.prossima("il numero di punti letti")
        m = CONTI.match(line)
        if not m:
            break
        if int(m.group(1)) != len(npt) + 1:
            raise Guasto(f"'{r.path}', riga {r.n}: la curva {m.group(1)} non segue la {len(npt)}")
        npt.append(max(0, int(m.group(2))))
    if not npt:
        raise Guasto(f"'{r.path}', riga {r.n}: mancano i numeri di punti letti per curva")
    return ingresso, npt


def partenza(r: Righe, ncurve: int) -> dict[str, Any]:
    """The starting values echoed before the search. A report that ends
    before them belongs to a run that stopped while reading its input."""
    found = r.salta(lambda line: line.startswith("Coordinata approssimata X centro"))
    if found is None:
        raise Guasto(f"'{r.path}' e' il rapporto di una corsa che non e' arrivata ai valori di partenza "
                     "(orbilla si e' fermato con un errore, o il file e' tronco)")
    r.n -= 1
    out: dict[str, Any] = {}
    for key, pattern in PARTENZE:
        out[key] = float(r.attesa(pattern, "un valore di partenza").group(1))
    out["a"] = [float(r.attesa(ASSEPARTENZA, f"il semiasse di partenza della curva {k}").group(2))
                for k in range(1, ncurve + 1)]
    return out


def valorifinali(r: Righe, ncurve: int) -> tuple[float, dict[str, float], list[float], list[float]]:
    """The final values block; a report without it belongs to a run that
    stopped during the search."""
    if r.salta(lambda line: line == FINALI) is None:
        raise Guasto(f"'{r.path}' e' il rapporto di una corsa che non e' arrivata ai valori finali "
                     "(orbilla si e' fermato con un errore, o il file e' tronco)")
    sqm = float(r.attesa(SQM, "lo scarto quadratico medio").group(1))
    r.attesa("", "una riga vuota")
    condivisi = {key: float(r.attesa(pattern, "un valore finale").group(1)) for key, pattern in CONDIVISI}
    a, b = [], []
    for k in range(1, ncurve + 1):
        m = r.attesa(MAGGIORE, f"il semiasse maggiore della curva {k}")
        n = r.attesa(MINORE, f"il semiasse minore della curva {k}")
        if int(m.group(1)) != k or int(n.group(1)) != k:
            raise Guasto(f"'{r.path}', riga {r.n}: i semiassi non sono quelli della curva {k}")
        a.append(float(m.group(2)))
        b.append(float(n.group(2)))
    return sqm, condivisi, a, b


def tabella(r: Righe, k: int, n: int) -> tuple[list[Punto], float]:
    """The residual table of curve k, of n points, and its RMS."""
    m = r.attesa(CURVA, f"la tabella della curva {k}")
    if int(m.group(1)) != k:
        raise Guasto(f"'{r.path}', riga {r.n}: la tabella della curva {m.group(1)} al posto della {k}")
    r.attesa(INTESTAZIONE, f"l'intestazione della tabella della curva {k}")
    punti = []
    for j in range(1, n + 1):
        m = r.attesa(RIGA, f"il punto {j} della curva {k} (ne ha {n})")
        if int(m.group(1)) != j:
            raise Guasto(f"'{r.path}', riga {r.n}: il punto {m.group(1)} al posto del {j} della curva {k}")
        punti.append(Punto(j, m.group(2), m.group(3), m.group(4), CLASSI[(m.group(5) or "").strip()]))
    sqm = float(r.attesa(SQMCURVA, f"lo scarto della curva {k}").group(1))
    r.attesa("", "una riga vuota")
    return punti, sqm


def leggirapporto(path: str) -> Rapporto:
    """The report at `path`, whole, or a refusal saying what it is instead."""
    r = righerapporto(path)
    ingresso, npt = intestazione(r)
    start = partenza(r, len(npt))
    sqm, condivisi, a, b = valorifinali(r, len(npt))
    r.attesa("", "una riga vuota")
    tables = [tabella(r, k, n) for k, n in enumerate(npt, start=1)]
    return Rapporto(ingresso, npt, start, sqm, condivisi, a, b,
                    [t[0] for t in tables], [t[1] for t in tables])

