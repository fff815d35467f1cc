"""Every warning of a run in one list, in the words the console gave it:
the estimate's, orbilla's, the check of the points and curves, the
verification of the result and, after `adatta --scarta`, the rounds'.
adatta's summary, the JSON and the page all show this list.

adatta keeps it in avvisi_corsa.json beside orbilla.txt, with the SHA-256
of the report it belongs to, so that esporta and pagina run alone on the
folder say what adatta said; a record of another report (orbilla run
again by hand) is not used."""
from __future__ import annotations

import hashlib
import json
import os
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from typing import Any

from .atomic_write import write_atomically
from .limits import MAX_RESULT_BYTES

RECORD_FILE = "avvisi_corsa.json"
RECORD_VERSION = 1
# Each source in the order its warnings arise, with the words that head them.
SOURCES = {"estimate": "della stima", "orbilla": "di orbilla", "check": "dei controlli",
           "verification": "della verifica", "rounds": "dei giri"}


@dataclass(frozen=True)
class RunWarning:
    source: str   # a key of SOURCES
    text: str     # without the "Avviso: " prefix


def tagged(source: str, texts: Iterable[str]) -> list[RunWarning]:
    return [RunWarning(source, t) for t in texts]


def of_source(warnings: Sequence[RunWarning], source: str) -> list[str]:
    return [w.text for w in warnings if w.source == source]


def warnings_document(warnings: Sequence[RunWarning]) -> list[dict[str, str]]:
    """The list as the JSON holds it."""
    return [{"source": w.source, "text": w.text} for w in warnings]


def from_document(items: Any) -> list[RunWarning] | None:
    """The list from its JSON form; None for anything else."""
    if not isinstance(items, list):
        return None
    out = []
    for item in items:
        if not (isinstance(item, dict) and item.get("source") in SOURCES and isinstance(item.get("text"), str)):
            return None
        out.append(RunWarning(item["source"], item["text"]))
    return out


def grouped_lines(warnings: Sequence[RunWarning], sources: Sequence[str]) -> list[str]:
    """Per source, "Avvisi della stima: 2" (or "nessuno") and its warnings
    indented below, as adatta's summary gives them."""
    lines = []
    for source in sources:
        texts = of_source(warnings, source)
        lines.append(f"Avvisi {SOURCES[source]}: " + (str(len(texts)) if texts else "nessuno"))
        lines += [f"  {t}" for t in texts]
    return lines


def _digest(path: str) -> str | None:
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except OSError:
        return None


def write_record(report: str, warnings: Sequence[RunWarning]) -> None:
    """avvisi_corsa.json beside the report `report`, for that report."""
    doc = {"version": RECORD_VERSION, "report_sha256": _digest(report), "warnings": warnings_document(warnings)}
    write_atomically(os.path.join(os.path.dirname(report), RECORD_FILE),
                     json.dumps(doc, indent=2, ensure_ascii=False) + "\n")


def read_record(report: str) -> list[RunWarning] | None:
    """The warnings recorded beside `report` for it; None when there is no
    record, or it is unreadable, too large or of another report."""
    path = os.path.join(os.path.dirname(report), RECORD_FILE)
    try:
        if os.path.getsize(path) > MAX_RESULT_BYTES:
            return None
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(doc, dict) or doc.get("version") != RECORD_VERSION:
        return None
    digest = doc.get("report_sha256")
    if not isinstance(digest, str) or digest != _digest(report):
        return None
    return from_document(doc.get("warnings"))
