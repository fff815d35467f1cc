"""What a batch fits: its entries, each an input, its label, the name of
its run's folder in the batch's folder, and adatta's options for it.

The inputs are files and globs (expanded here too, so that a quoted
pattern works), the rows of a manifest, or one drawing split by layer or
by block. A label the user gives is the folder's name and must be a plain
name; one made from a file, a layer or a block is made one, and numbered
(_2, _3, ...) when two would meet."""
from __future__ import annotations

import argparse
import copy
import glob
import os
import re
from collections.abc import Callable, Sequence
from dataclasses import dataclass

from ..commands.fit_options import FitOptions, options_of
from ..core.fault import Fault
from ..core.input_files import require_file

# The batch's own files beside the runs' folders.
SUMMARY_CSV = "lotto.csv"
SUMMARY_JSON = "lotto.json"
INDEX_PAGE = "indice.html"
# With --confronta: each label's comparison in a folder of this one, and their summary.
COMPARISONS_FOLDER = "confronti"
COMPARISONS_CSV = "confronto.csv"
RESERVED = {SUMMARY_CSV, SUMMARY_JSON, INDEX_PAGE, COMPARISONS_FOLDER, COMPARISONS_CSV}
# What a made name keeps of a file's, a layer's or a block's name.
UNSAFE = re.compile(r"[^\w.+-]+")


@dataclass(frozen=True)
class Entry:
    input: str           # the file, as reachable from the working folder
    label: str
    folder: str          # the run's folder's name in the batch's folder
    options: FitOptions


@dataclass(frozen=True)
class Asked:
    """One entry before its folder is named: `label` None for a name to make from `name`."""
    input: str
    label: str | None
    name: str
    args: argparse.Namespace
    where: str


def entries_of(args: argparse.Namespace, batch: str, *,
               add_options: Callable[[argparse.ArgumentParser], None]) -> list[Entry]:
    """The batch's entries, in order, from lotto's command line `args`
    (adatta's options among them); `add_options` adds the options a
    manifest's cell may give."""
    # The command line's options refused as the command line's, before any row's.
    check_options(args)
    if args.manifest is not None:
        from .manifest import read_manifest
        rows = read_manifest(args.manifest, args, add_options, check_options)
        asked = [Asked(r.input, r.label, stem(r.input), r.args, r.where) for r in rows]
    else:
        asked = [Asked(path, None, stem(path), args, f"'{path}'") for path in expanded(args.inputs)]
    if args.per_layer or args.per_block:
        asked = split_families(asked, args)
    for a in asked:
        try:
            require_file(a.input)
        except Fault as e:
            raise Fault(f"{a.where}: {e}" if args.manifest is not None else str(e)) from None
    return named(asked, batch, args.program)


def check_options(args: argparse.Namespace) -> None:
    """Refuses adatta's options in `args` as adatta would, whatever the input."""
    options_of(argparse.Namespace(**{**vars(args), "inputs": [], "folder": None, "overwrite": True}))


def expanded(patterns: Sequence[str]) -> list[str]:
    """Each pattern's files in name order, each file once."""
    found: dict[str, str] = {}
    for pattern in patterns:
        if glob.has_magic(pattern):
            matches = sorted(p for p in glob.glob(pattern) if os.path.isfile(p))
            if not matches:
                raise Fault(f"nessun file corrisponde a '{pattern}'")
        else:
            matches = [pattern]
        for path in matches:
            found.setdefault(os.path.realpath(path), path)
    return list(found.values())


def stem(path: str) -> str:
    return os.path.splitext(os.path.basename(path))[0]


def split_families(asked: list[Asked], args: argparse.Namespace) -> list[Asked]:
    """One entry per layer or per block of the one drawing asked for."""
    from .drawing_families import block_families, layer_families
    from ..commands.prepara import selection_of
    option = "--per-layer" if args.per_layer else "--per-blocco"
    if len(asked) != 1:
        raise Fault(f"{option} divide un solo disegno in famiglie: {len(asked)} ingressi dati")
    drawing = asked[0].input
    require_file(drawing)
    selection = selection_of(args)
    names = (layer_families if args.per_layer else block_families)(drawing, selection)
    if not names:
        what = "nessun layer" if args.per_layer else "nessun blocco inserito nel disegno"
        raise Fault(f"'{drawing}': {what} con curve da prendere")
    out = []
    for name in names:
        family = copy.copy(args)
        if args.per_layer:
            family.layer = [name]
        else:
            family.block = name
        out.append(Asked(drawing, None, name, family, f"'{drawing}', {option} '{name}'"))
    return out


def named(asked: list[Asked], batch: str, program: str | None) -> list[Entry]:
    """The entries with their folders: the labels given, checked, then a
    name made for each of the others that none has taken."""
    taken: dict[str, str] = {}
    for a in asked:
        if a.label is not None:
            check_label(a.label, a.where)
            if a.label.lower() in taken:
                raise Fault(f"{a.where}: l'etichetta '{a.label}' e' gia' di {taken[a.label.lower()]}")
            taken[a.label.lower()] = a.where
    entries = []
    for a in asked:
        if a.label is not None:
            label, folder = a.label, a.label
        else:
            label, folder = a.name, free_name(made_name(a.name), taken)
            taken[folder.lower()] = a.where
        entries.append(Entry(a.input, label, folder, fit_options(a, os.path.join(batch, folder), program)))
    return entries


def check_label(label: str, where: str) -> None:
    """A label is a folder's name in the batch's folder: a plain name, not hidden."""
    if "/" in label or "\\" in label or label.startswith(".") or not label.isprintable():
        raise Fault(f"{where}: l'etichetta '{label}' non puo' essere il nome di una cartella (niente '/', "
                    "'\\', caratteri di controllo, ne' un punto all'inizio)")
    if label in RESERVED:
        raise Fault(f"{where}: l'etichetta '{label}' e' il nome di un file del lotto")


def made_name(name: str) -> str:
    name = UNSAFE.sub("_", name).lstrip(".")
    return name if name and name not in RESERVED else "_" + name


def free_name(name: str, taken: dict[str, str]) -> str:
    number = 1
    candidate = name
    while candidate.lower() in taken:
        number += 1
        candidate = f"{name}_{number}"
    return candidate


def fit_options(a: Asked, folder: str, program: str | None) -> FitOptions:
    """adatta's options for the entry. The run's folder is the batch's: what
    an earlier run left there is replaced, the user's files beside it stay."""
    run = copy.copy(a.args)
    run.inputs, run.folder, run.overwrite, run.program = [a.input], folder, True, program
    try:
        options = options_of(run)
    except Fault as e:
        raise Fault(f"{a.where}: {e}") from None
    block = getattr(run, "block", None)
    if block is not None:
        options.selection.block = block
    return options
