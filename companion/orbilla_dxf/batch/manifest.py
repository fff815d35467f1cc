"""The manifest of a batch (`lotto --elenco FILE.csv`): one row per input,
in the columns `ingresso` (the file, relative to the manifest's folder),
`etichetta` (the run's name and folder; optional) and any of adatta's
long options without their dashes (`layer`, `punti`, `scarta`, ...), whose
value overrides the command line's for that row. An empty cell keeps the
command line's; a switch takes si or no; `layer` may name several layers
separated by ';', which no layer name can hold. Anything else is refused
with the file, line and column."""
from __future__ import annotations

import argparse
import copy
import csv
import io
import os
from collections.abc import Callable
from dataclasses import dataclass
from typing import NoReturn

from ..core.fault import Fault
from ..core.input_files import read_bytes, require_file
from ..core.italian_argparse import translate

INPUT_COLUMN = "ingresso"
LABEL_COLUMN = "etichetta"
YES = {"si", "s", "1", "vero"}
NO = {"no", "n", "0", "falso"}
# adatta's options a row may give: its switches, by what they set, and
# those that take a value, which its parser reads.
SWITCHES = {"blocchi": "blocks", "archi": "arcs", "scarta": "discard", "scarta-curve": "discard_curves"}
VALUED = ("layer", "punti", "passo", "dirada", "colonne", "curva", "giri", "sigma")
COLUMNS = (INPUT_COLUMN, LABEL_COLUMN, *VALUED, *SWITCHES)
# Options that exclude each other on adatta's command line: a row giving
# one sets the command line's other aside.
EXCLUDED = {"punti": "step", "passo": "samples"}


@dataclass(frozen=True)
class Row:
    input: str                  # as reachable from the working folder
    label: str | None
    args: argparse.Namespace    # the command line's, with the row's values over them
    where: str                  # "FILE, riga N", for messages


class CellError(Exception):
    pass


class CellParser(argparse.ArgumentParser):
    """adatta's options for one cell: an error is the cell's, not an exit."""

    def error(self, message: str) -> NoReturn:
        raise CellError(translate(message))


def read_manifest(path: str, base: argparse.Namespace, add_options: Callable[[argparse.ArgumentParser], None],
                  check: Callable[[argparse.Namespace], None]) -> list[Row]:
    """The rows of the manifest at `path`, each with `base` (the command
    line's options) and its own cells over them; `add_options` adds the
    options a cell may give to a parser, `check` refuses options that do
    not go together or are out of range, as adatta would."""
    require_file(path)
    try:
        text = read_bytes(path).decode("utf-8-sig")
    except UnicodeDecodeError:
        raise Fault(f"'{path}' non e' un testo UTF-8: salvare l'elenco come CSV UTF-8") from None
    lines = text.splitlines()
    if not lines or not lines[0].strip():
        raise Fault(f"'{path}': l'elenco e' vuoto, serve una riga di intestazione con la colonna '{INPUT_COLUMN}'")
    # A spreadsheet in Italian separates its cells with ';'.
    delimiter = ";" if lines[0].count(";") > lines[0].count(",") else ","
    reader = csv.reader(io.StringIO(text), delimiter=delimiter)
    header = [name.strip().lower() for name in next(reader)]
    parser = CellParser(add_help=False, prog="")
    add_options(parser)
    for number, name in enumerate(header, start=1):
        if name not in COLUMNS:
            raise Fault(f"{path}, riga 1, colonna {number}: colonna '{name}' sconosciuta (ammesse: "
                        f"{', '.join(COLUMNS)})")
        if header.index(name) != number - 1:
            raise Fault(f"{path}, riga 1, colonna {number}: colonna '{name}' ripetuta")
    if INPUT_COLUMN not in header:
        raise Fault(f"{path}, riga 1: manca la colonna '{INPUT_COLUMN}'")
    folder = os.path.dirname(path)
    rows = []
    for cells in reader:
        where = f"{path}, riga {reader.line_num}"
        if not any(c.strip() for c in cells):
            continue
        if len(cells) != len(header):
            raise Fault(f"{where}: {len(cells)} celle, l'intestazione ne ha {len(header)}")
        values = dict(zip(header, (c.strip() for c in cells)))
        if not values[INPUT_COLUMN]:
            raise Fault(f"{where}, colonna '{INPUT_COLUMN}': manca il file d'ingresso")
        if values.get("punti") and values.get("passo"):
            raise Fault(f"{where}, colonna 'passo': non ammesso insieme a 'punti'")
        args = copy.deepcopy(base)
        for name, value in values.items():
            if name not in (INPUT_COLUMN, LABEL_COLUMN) and value:
                try:
                    apply_cell(parser, name, value, args)
                    check(args)
                except (CellError, Fault) as e:
                    raise Fault(f"{where}, colonna '{name}': {e}") from None
        rows.append(Row(os.path.join(folder, values[INPUT_COLUMN]), values.get(LABEL_COLUMN) or None, args, where))
    if not rows:
        raise Fault(f"'{path}': l'elenco non ha righe di ingressi")
    return rows


def apply_cell(parser: CellParser, name: str, value: str, args: argparse.Namespace) -> None:
    """The cell's value over the command line's in `args`."""
    if name in SWITCHES:
        if value.lower() not in YES | NO:
            raise CellError(f"{value!r}: si scrive si o no")
        setattr(args, SWITCHES[name], value.lower() in YES)
        return
    if name in EXCLUDED:
        setattr(args, EXCLUDED[name], None)
    if name == "layer":
        # The row's layers, not the command line's and the row's.
        args.layer = None
        for layer in value.split(";"):
            parser.parse_args([f"--layer={layer.strip()}"], namespace=args)
        return
    parser.parse_args([f"--{name}={value}"], namespace=args)
