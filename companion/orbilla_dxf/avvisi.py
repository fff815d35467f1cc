"""The warnings of a run, from what orbilla wrote on standard error: the
lines of a run just made, or a file that holds them
(`orbilla < risposte 2> avvisi.txt`)."""
import re
from collections.abc import Iterable

from .guasto import Guasto, leggibyte

PREFISSO = "Avviso: "
# The fault line orbilla writes last on a fault (not the solver's warning
# "Errore in tsolve", which goes to the console).
ERRORE = re.compile(r"^Errore \d+: ")


def soloavvisi(lines: Iterable[str]) -> list[str]:
    """The text of each warning among the lines orbilla wrote on standard
    error, without its prefix."""
    return [line[len(PREFISSO):] for line in lines if line.startswith(PREFISSO)]


def leggiavvisi(path: str) -> list[str]:
    """The text of each warning line, without its prefix. A run that ended
    on a fault has no results to export."""
    lines = leggibyte(path).decode("latin-1").splitlines()
    for line in lines:
        if ERRORE.match(line):
            raise Guasto(f"'{path}': la corsa e' finita con un errore ({line.strip()[:80]})")
    return soloavvisi(lines)
