"""Where a run's points came from, as esporta's JSON and the page give it:
the input's record (readers/provenance.py) laid out beside the results'
own keys, or null for a run whose input has none (an older folder, an
input not made by prepara)."""
from __future__ import annotations

from dataclasses import asdict
from typing import Any

from ..readers.provenance import Provenance


def provenance_document(found: Provenance | None) -> dict[str, Any] | None:
    """The files the user gave, with the prepared file's name."""
    if found is None:
        return None
    return {"prepared": found.prepared, "inputs": [asdict(f) for f in found.inputs]}


def curve_source(found: Provenance | None, k: int) -> dict[str, Any] | None:
    """Curve `k` (from 0) in the user's files: the file, layer, entity and handle or code."""
    if found is None:
        return None
    c = found.curves[k]
    return {"input": found.source_of(k).name, "layer": c.layer, "entity": c.entity, "handle": c.handle,
            "code": c.code}


def add_sources(doc: dict[str, Any], found: Provenance | None) -> None:
    """Adds to the JSON's curves, suspects and stray curves where they came
    from: each curve its `source`, each suspect and stray curve its
    `curve_code` and a suspect its `point`, `line` and `vertex` (null
    where unknown)."""
    for k, curve in enumerate(doc["curves"]):
        curve["source"] = curve_source(found, k)
    for s in doc["suspects"]:
        k, i = s["curve"] - 1, s["number"] - 1
        s["curve_code"] = None if found is None else found.curves[k].code
        s.update(found.curves[k].point(i) if found is not None else {"point": None, "line": None, "vertex": None})
    for s in doc["stray_curves"]:
        s["curve_code"] = None if found is None else found.curves[s["curve"] - 1].code
