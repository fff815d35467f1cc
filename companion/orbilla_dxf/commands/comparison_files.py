"""The comparison of two runs as files: confronto.json (keys English, the
numbers the shortest text of each double, as esporta writes them) and
confronto.csv (one row per parameter, comma separated, CR LF)."""
from __future__ import annotations

import json
from typing import Any

from ..model.epoch_difference import Comparison, Row
from .blunder_lists import csv_field

VERSION = 1
CSV_COLUMNS = ("parameter", "curve", "a", "b", "difference", "standard_error", "z", "p_value", "significant",
               "moved", "reason")


def row_document(r: Row) -> dict[str, Any]:
    return {"parameter": r.parameter, "curve": r.curve, "a": r.value_a, "b": r.value_b, "difference": r.difference,
            "standard_error": r.error, "z": r.z, "p_value": r.p_value, "significant": r.significant,
            "moved": r.beyond_family, "reason": r.reason}


def largest_document(comparison: Comparison) -> dict[str, Any] | None:
    r = comparison.largest()
    return None if r is None else {"parameter": r.parameter, "curve": r.curve, "z": r.z}


def comparison_document(comparison: Comparison, run_a: dict[str, Any], run_b: dict[str, Any],
                        warnings: list[str]) -> dict[str, Any]:
    """The JSON's content; `run_a` and `run_b` say which runs (their JSON's
    path and input) were compared."""
    m = comparison.matching
    return {"version": VERSION, "run_a": run_a, "run_b": run_b, "independent_epochs": True,
            "level": comparison.level, "two_sided": True, "tests": comparison.tests,
            "expected_by_chance": comparison.expected_by_chance, "correction": "bonferroni",
            "family_level": comparison.family_level, "moved": comparison.moved,
            "significant": comparison.significant, "largest": largest_document(comparison),
            "matched_by": m.by, "curves_only_in_a": [name for _, name in m.only_a],
            "curves_only_in_b": [name for _, name in m.only_b], "warnings": warnings,
            "rows": [row_document(r) for r in comparison.rows]}


def csv_value(value: Any) -> str:
    """A value as a CSV field: empty for null, true/false, a double's shortest text."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return json.dumps(value)
    return csv_field(str(value))


def csv_text(comparison: Comparison) -> str:
    lines = [",".join(CSV_COLUMNS)]
    for r in comparison.rows:
        d = row_document(r)
        lines.append(",".join(csv_value(d[key]) for key in CSV_COLUMNS))
    return "".join(line + "\r\n" for line in lines)
