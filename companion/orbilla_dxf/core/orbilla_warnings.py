"""The warnings of a run, from what orbilla wrote on standard error: the
lines of a run just made, or a file that holds them
(`orbilla < risposte 2> avvisi.txt`)."""
import re
from collections.abc import Iterable

from .console import tell
from .fault import Fault
from .input_files import read_bytes

WARNING_PREFIX = "Avviso: "
# The fault line orbilla writes last on a fault (not the solver's warning
# "Errore in tsolve", which goes to the console).
FAULT_LINE = re.compile(r"^Errore \d+: ")


def warnings_among(lines: Iterable[str]) -> list[str]:
    """The text of each warning among the lines orbilla wrote on standard
    error, without its prefix."""
    return [line[len(WARNING_PREFIX):] for line in lines if line.startswith(WARNING_PREFIX)]


def read_warnings(path: str) -> list[str]:
    """The text of each warning line, without its prefix. A run that ended
    on a fault has no results to export."""
    lines = read_bytes(path).decode("latin-1").splitlines()
    for line in lines:
        if FAULT_LINE.match(line):
            raise Fault(f"'{path}': la corsa e' finita con un errore ({line.strip()[:80]})")
    return warnings_among(lines)


def print_warning(text: str) -> None:
    """One warning of the companion's own, as orbilla writes its: on
    standard error, after the prefix."""
    tell(f"{WARNING_PREFIX}{text}")
