"""The summary of a batch: one row per entry, in the entries' order, with
its status, its error line and its run's values read back from the JSON
adatta wrote in its folder (the RMS, each shared parameter and each
curve's semi-major axis with its standard error, the warnings, whether the
optimum was verified), in lotto.json and lotto.csv.

Whoever runs the fits (here, or on a cluster) the summary is the same
byte for byte but for the times and the host, which have keys and columns
of their own; every other value is written the same way each time."""
from __future__ import annotations

import csv
import io
import json
import os
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

from ..commands.adatta import result_stem
from ..commands.fit_options import FitOptions
from ..core.atomic_write import write_atomically
from .entries import SUMMARY_CSV, SUMMARY_JSON, Entry

SUMMARY_VERSION = 1
SUCCEEDED, FAILED, SKIPPED, INTERRUPTED = "riuscito", "non riuscito", "saltato", "interrotto"
SHARED = ("c", "cx", "cy", "rotation_deg_cw")


@dataclass(frozen=True)
class Timing:
    started: str      # ISO 8601, UTC
    finished: str
    seconds: float
    host: str


@dataclass(frozen=True)
class Done:
    """How an entry's fit ended; `timing` None for one not run."""
    status: str
    error: str = ""
    timing: Timing | None = None


def options_record(options: FitOptions) -> dict[str, Any]:
    """What was asked of an entry's fit, as the summary keeps it: a later
    batch redoes an entry asked for differently."""
    s = options.selection
    return {"layer": s.names, "block": s.block, "blocks": s.explode_blocks, "arcs": s.arcs, "samples": s.count,
            "step": s.step, "every": options.every,
            "columns": None if options.columns is None else [c + 1 for c in options.columns],
            "curve_column": options.curve_column, "discard": options.discard,
            "discard_curves": options.discard_curves, "rounds": options.rounds,
            "sigma": None if options.sigma is None else list(options.sigma)}


def result_document(batch: str, entry: Entry) -> dict[str, Any] | None:
    """The JSON adatta wrote in the entry's folder, if it can be read."""
    path = os.path.join(batch, entry.folder, result_stem(entry.options.inputs) + ".json")
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError):
        return None
    return doc if isinstance(doc, dict) else None


def summary_row(batch: str, entry: Entry, done: Done) -> dict[str, Any]:
    row: dict[str, Any] = {"input": entry.input, "label": entry.label, "folder": entry.folder,
                           "status": done.status, "error": done.error}
    doc = result_document(batch, entry) if done.status in (SUCCEEDED, SKIPPED) else None
    row.update(result_values(doc))
    row["options"] = options_record(entry.options)
    timing = done.timing
    row["times"] = None if timing is None else {"started": timing.started, "finished": timing.finished,
                                                "seconds": round(timing.seconds, 3)}
    row["host"] = None if timing is None else timing.host
    return row


def result_values(doc: dict[str, Any] | None) -> dict[str, Any]:
    if doc is None:
        return {"rms": None, "shared": None, "shared_errors": None, "curves": [], "warnings": [],
                "optimum_verified": None}
    errors = doc.get("standard_errors") or {}
    axis_errors = errors.get("a") or [None] * len(doc["curves"])
    return {"rms": doc["rms"], "shared": {k: doc["shared"][k] for k in SHARED},
            "shared_errors": {k: errors.get(k) for k in SHARED},
            "curves": [{"a": c["a"], "a_error": e} for c, e in zip(doc["curves"], axis_errors)],
            "warnings": [w["text"] for w in doc.get("run_warnings") or []],
            "optimum_verified": (doc.get("optimum") or {}).get("verified")}


def summary_json(rows: Sequence[dict[str, Any]]) -> str:
    return json.dumps({"version": SUMMARY_VERSION, "runs": list(rows)}, indent=1, ensure_ascii=False) + "\n"


def cell(value: Any) -> str:
    if value is None:
        return ""
    if isinstance(value, bool):
        return "si" if value else "no"
    return repr(value) if isinstance(value, float) else str(value)


def summary_csv(rows: Sequence[dict[str, Any]]) -> str:
    """One line per entry; as many axis columns as the entry with most curves has."""
    curves = max((len(r["curves"]) for r in rows), default=0)
    header = ["input", "label", "folder", "status", "error", "rms"]
    for k in SHARED:
        header += [k, f"{k}_error"]
    header.append("curves")
    for n in range(1, curves + 1):
        header += [f"a{n}", f"a{n}_error"]
    header += ["warnings", "optimum_verified", "started", "finished", "seconds", "host"]
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    for r in rows:
        shared, errors = r["shared"] or {}, r["shared_errors"] or {}
        line = [r["input"], r["label"], r["folder"], r["status"], r["error"], cell(r["rms"])]
        for k in SHARED:
            line += [cell(shared.get(k)), cell(errors.get(k))]
        line.append(str(len(r["curves"])) if r["shared"] is not None else "")
        for n in range(curves):
            c = r["curves"][n] if n < len(r["curves"]) else {}
            line += [cell(c.get("a")), cell(c.get("a_error"))]
        times = r["times"] or {}
        line += [" | ".join(r["warnings"]), cell(r["optimum_verified"]), cell(times.get("started")),
                 cell(times.get("finished")), cell(times.get("seconds")), cell(r["host"])]
        writer.writerow(line)
    return out.getvalue()


def write_summary(batch: str, rows: Sequence[dict[str, Any]]) -> None:
    """lotto.json, lotto.csv and the index page, each whole or not at all."""
    from .index_page import index_page
    from .entries import INDEX_PAGE
    write_atomically(os.path.join(batch, SUMMARY_JSON), summary_json(rows))
    write_atomically(os.path.join(batch, SUMMARY_CSV), summary_csv(rows))
    write_atomically(os.path.join(batch, INDEX_PAGE), index_page(rows))


def read_summary(batch: str) -> dict[str, dict[str, Any]] | None:
    """An earlier batch's rows by folder; None when there is no summary or it cannot be read."""
    try:
        with open(os.path.join(batch, SUMMARY_JSON), encoding="utf-8") as f:
            doc = json.load(f)
        return {r["folder"]: r for r in doc["runs"]}
    except (OSError, ValueError, KeyError, TypeError):
        return None
