"""The final values of a fit, read back from orbilla's report
(orbilla.txt): the RMS, the focal distance, the centre, the rotation in
degrees (clockwise positive) and each curve's semi-axes."""
import re
from dataclasses import dataclass, field

from .guasto import Guasto

INIZIO = "Valori finali parametri ellissi interpolanti"
VALORE = re.compile(r"^(Scarto quadratico medio|Distanza fuoco centro|Delta X|Delta Y|Rotazione in gradi) +(\S+)$")
SEMIASSE = re.compile(r"^Semiasse (maggiore|minore) +(\d+) +(\S+)$")
NOMI = {"Scarto quadratico medio": "sqm", "Distanza fuoco centro": "c", "Delta X": "cx", "Delta Y": "cy",
        "Rotazione in gradi": "gradi"}


@dataclass
class Finali:
    sqm: float = None
    c: float = None
    cx: float = None
    cy: float = None
    gradi: float = None
    maggiori: list = field(default_factory=list)
    minori: list = field(default_factory=list)


def finali(path):
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    try:
        lines = lines[lines.index(INIZIO) + 1:]
    except ValueError:
        raise Guasto(f"'{path}' non contiene i valori finali di orbilla") from None
    out = Finali()
    for line in lines:
        if line.startswith("Punti sull'orbilla"):
            break
        m = VALORE.match(line)
        if m:
            setattr(out, NOMI[m.group(1)], float(m.group(2)))
            continue
        m = SEMIASSE.match(line)
        if m:
            (out.maggiori if m.group(1) == "maggiore" else out.minori).append(float(m.group(3)))
    if None in (out.sqm, out.c, out.cx, out.cy, out.gradi):
        raise Guasto(f"'{path}': i valori finali di orbilla sono incompleti")
    return out
