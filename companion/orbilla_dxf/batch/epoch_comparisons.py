"""Two batches of the same sections compared by label: each label's run of
the earlier batch against this one's, as `confronta` compares them, into
BATCH/confronti/LABEL/, and one summary BATCH/confronto.csv, a row per
label of either batch: whether it moved, its largest |z| and where, or why
it was not compared (a label of one batch only, a run that failed, runs
that cannot be compared)."""
from __future__ import annotations

import contextlib
import os
from collections.abc import Mapping
from dataclasses import dataclass

from ..core.atomic_write import write_atomically
from ..core.fault import Fault
from ..core.same_file import file_key
from .entries import COMPARISONS_CSV, COMPARISONS_FOLDER, INDEX_PAGE, SUMMARY_JSON
SUMMARY_COLUMNS = ("label", "status", "moved", "largest_z", "parameter", "curve", "tests", "significant",
                   "folder", "error")


@dataclass(frozen=True)
class LabelComparison:
    label: str
    # compared, only_earlier, only_this, not_compared
    status: str
    moved: bool | None = None
    largest_z: float | None = None
    parameter: str | None = None
    curve: str | None = None
    tests: int | None = None
    significant: int | None = None
    folder: str | None = None   # relative to the batch's folder
    error: str | None = None


def compare_label(label: str, earlier: str, this: str, batch: str, level: float) -> LabelComparison:
    """The runs at `earlier` and `this` compared into batch/confronti/label."""
    from ..commands.confronta import compare_runs
    folder = os.path.join(COMPARISONS_FOLDER, label)
    try:
        done = compare_runs(earlier, this, os.path.join(batch, folder), level=level)
    except Fault as e:
        return LabelComparison(label, "not_compared", error=str(e))
    c = done.comparison
    largest = c.largest()
    return LabelComparison(label, "compared", c.moved, None if largest is None else largest.z,
                           None if largest is None else largest.parameter, None if largest is None else largest.curve,
                           c.tests, c.significant, folder)


def compare_batches(earlier: Mapping[str, str | None], this: Mapping[str, str | None], batch: str, *,
                    level: float) -> list[LabelComparison]:
    """Each label's runs compared. `earlier` and `this` map every label of
    each batch to its run's folder, or None where its run failed; the
    labels come in this batch's order, then those of the earlier one only."""
    out = []
    for label, run in this.items():
        if label not in earlier:
            out.append(LabelComparison(label, "only_this"))
        elif run is None or earlier[label] is None:
            which = "di questo lotto" if run is None else "del lotto precedente"
            out.append(LabelComparison(label, "not_compared", error=f"la corsa {which} non e' riuscita"))
        else:
            out.append(compare_label(label, str(earlier[label]), run, batch, level))
    out += [LabelComparison(label, "only_earlier") for label in earlier if label not in this]
    for r in out:
        if r.status != "compared":
            clear_stale(os.path.join(batch, COMPARISONS_FOLDER, r.label))
    return out


def clear_stale(folder: str) -> None:
    """An earlier comparison of a label not compared now is no longer this
    batch's: its files go, and its folder if nothing else is left in it."""
    from ..commands.confronta import OUTPUT_NAMES
    for name in OUTPUT_NAMES:
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(folder, name))
    with contextlib.suppress(OSError):
        os.rmdir(folder)


def summary_text(rows: list[LabelComparison]) -> str:
    from ..commands.comparison_files import csv_value
    lines = [",".join(SUMMARY_COLUMNS)]
    lines += [",".join(csv_value(getattr(r, name)) for name in SUMMARY_COLUMNS) for r in rows]
    return "".join(line + "\r\n" for line in lines)


def batch_runs(batch: str) -> dict[str, str | None]:
    """Each label of the batch in the folder `batch`, in its order, with its
    run's folder; None for a run that is not done."""
    from .summary import SKIPPED, SUCCEEDED, read_summary
    rows = read_summary(batch)
    if rows is None:
        raise Fault(f"'{batch}' non e' la cartella di un lotto: manca {SUMMARY_JSON} o non si legge")
    return {r["label"]: os.path.join(batch, r["folder"]) if r["status"] in (SUCCEEDED, SKIPPED) else None
            for r in rows.values()}


def earlier_batch(earlier: str, batch: str) -> dict[str, str | None]:
    """The runs of the batch to compare with, refused before any fit is run
    when it is no batch or this one."""
    if os.path.isdir(batch) and file_key(earlier) == file_key(batch):
        raise Fault(f"--confronta '{earlier}' e' la cartella di questo lotto: dare quella del lotto precedente")
    return batch_runs(earlier)


def compare_with_earlier(earlier: dict[str, str | None], batch: str, *, level: float) -> str:
    """Each label's run of the earlier batch against this one's, the
    summary written; returns the console's line."""
    rows = compare_batches(earlier, batch_runs(batch), batch, level=level)
    path = os.path.join(batch, COMPARISONS_CSV)
    write_atomically(path, summary_text(rows))
    link_index_page(batch, rows)
    return summary_lines(rows, path)


def link_index_page(batch: str, rows: list[LabelComparison]) -> None:
    """The batch's index page again, each compared label linking its comparison's page."""
    from ..commands.confronta import PAGE_FILE
    from .index_page import index_page
    from .summary import read_summary
    runs = read_summary(batch) or {}
    links = {r.label: (f"{r.folder}/{PAGE_FILE}", bool(r.moved)) for r in rows if r.folder is not None}
    write_atomically(os.path.join(batch, INDEX_PAGE), index_page(list(runs.values()), links))


def summary_lines(rows: list[LabelComparison], path: str) -> str:
    """The console's account: how many sections moved, and which."""
    compared = [r for r in rows if r.status == "compared"]
    moved = [r.label for r in compared if r.moved]
    left = len(rows) - len(compared)
    line = (f"Confronto con il lotto precedente: {len(compared)} sezioni confrontate, {len(moved)} con movimento "
            "significativo" + (f" ({', '.join(moved)})" if moved else "")
            + (f", {left} non confrontate (vedi {path})" if left else "") + f"; riassunto in {path}")
    return line
