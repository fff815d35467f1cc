"""What a report repeats of its input, checked against the rest of it:
the input's name, the echo of every point the run read (with 4 decimals,
which the tables repeat with 6), and the echo of the starting values
(which the exports take as the run's start), each as orbilla writes it.

The echo follows the report's header in a fixed layout: for each curve a
line `Curva  k`, a row per point and a blank line, then one more blank
line and the starting values, in the order orbilla asks for them."""
from __future__ import annotations

import os
import re
from collections.abc import Iterator, Sequence

from .printed_rounding import SCIENTIFIC_EXPONENT, agree
from .report import ECHO_DECIMALS, FIXED_NUMBER, POINT_DECIMALS, START_DECIMALS, Report

NAME_LINE = 4            # File ingresso ...
FIRST_COUNT_LINE = 6     # Numero punti letti curva  1 ...
ECHO_ROW = re.compile(r"^ *(\d+)  X +" + FIXED_NUMBER + "  Y +" + FIXED_NUMBER + "$")
# The results a run writes beside itself, which orbilla refuses to read.
RESULTS = ("orbilla.txt", "orbilla.dxf")

# A line of the report and what is wrong with it.
Finding = tuple[int, str]


def written_with(text: str, decimals: int) -> bool:
    """Whether `text` is a number as orbilla writes it with `decimals`:
    fixed below 1e36, a mantissa and an exponent from there on. (A value
    just below 1e36 may round up to 37 digits.)"""
    mantissa, _, exponent = text.lower().partition("e")
    whole, _, fraction = mantissa.lstrip("-").partition(".")
    if len(fraction) != decimals:
        return False
    return int(exponent) >= SCIENTIFIC_EXPONENT if exponent else len(whole) <= SCIENTIFIC_EXPONENT + 1


def check_input_name(rep: Report) -> Iterator[Finding]:
    name = rep.input_name
    if not name:
        yield NAME_LINE, "manca il nome del file d'ingresso"
    elif os.path.normpath(name) in RESULTS:
        yield NAME_LINE, (f"il file d'ingresso e' '{name}', che orbilla scrive come risultato e non legge mai "
                          "come ingresso")


def echo_lines(npt: Sequence[int]) -> tuple[list[int], list[list[int]], int]:
    """The line of each curve's title in the echo, of each of its rows, and
    of the first starting value."""
    titles, rows = [], []
    line = FIRST_COUNT_LINE + len(npt) + 1
    for count in npt:
        titles.append(line)
        rows.append([line + 1 + j for j in range(count)])
        line += count + 2
    return titles, rows, line + 1


def check_point_echo(rep: Report, lines: Sequence[str]) -> Iterator[Finding]:
    titles, rows, _ = echo_lines(rep.npt)
    for k, (title, numbers, table) in enumerate(zip(titles, rows, rep.points), start=1):
        if title > len(lines) or lines[title - 1] != f"Curva {k:2d}":
            yield title, f"ci vorrebbe il titolo della curva {k} tra i punti letti"
            return
        for j, (line, p) in enumerate(zip(numbers, table), start=1):
            m = ECHO_ROW.match(lines[line - 1]) if line <= len(lines) else None
            if not m or int(m.group(1)) != j or not all(
                    written_with(v, ECHO_DECIMALS) for v in m.group(2, 3)):
                yield line, f"ci vorrebbe il punto {j} della curva {k} come orbilla lo ha letto"
                return
            x, y = m.group(2, 3)
            if not (agree(float(x), ECHO_DECIMALS, float(p.x), POINT_DECIMALS)
                    and agree(float(y), ECHO_DECIMALS, float(p.y), POINT_DECIMALS)):
                yield line, (f"il punto {j} della curva {k} e' stato letto come ({x}, {y}), ma nella tabella "
                             f"e' ({p.x}, {p.y})")


def check_start_echo(rep: Report, lines: Sequence[str]) -> Iterator[Finding]:
    """Each starting value written as orbilla writes it, with 5 decimals:
    its value itself may be anything a user typed."""
    _, _, first = echo_lines(rep.npt)
    for line in range(first, first + 4 + len(rep.npt)):
        text = lines[line - 1].rsplit(" ", 1)[-1] if line <= len(lines) else ""
        if not re.fullmatch(FIXED_NUMBER, text) or not written_with(text, START_DECIMALS):
            yield line, f"il valore di partenza '{text}' non e' scritto come lo scrive orbilla"


def check_echoes(rep: Report, lines: Sequence[str]) -> list[Finding]:
    """What is wrong in the report's echo of its input, line by line."""
    return [*check_input_name(rep), *check_point_echo(rep, lines), *check_start_echo(rep, lines)]
