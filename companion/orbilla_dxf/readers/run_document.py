"""A run's results as esporta's JSON holds them, for comparing runs: the
JSON given by name, or the one adatta left in the run's folder (NAME.json
beside orbilla.txt), read into the values and standard errors of each
parameter, with the unit of the drawing the run read.

The values are the result's (orbilla's, or the companion's polished ones
where the JSON says so), in the user's units: esporta takes a run on points
prepara scaled back to them, so two runs of one drawing's units compare
whatever either was scaled by."""
from __future__ import annotations

import json
import math
import os
from dataclasses import dataclass
from typing import Any

from ..core.fault import Fault
from ..core.input_files import read_bytes, require_file
from ..core.limits import MAX_RESULT_BYTES
from ..core.run_warnings import RECORD_FILE
from ..model.epoch_difference import SHARED, Curve, Epoch, Estimate
from .provenance import SIDECAR_SUFFIX
from .run_units import REPORT_FILE, run_unit_code

# The keys a document must have to be read as esporta's.
DOCUMENT_KEYS = ("version", "input", "shared", "curves", "standard_errors", "derived_errors", "reasons",
                 "undetermined")


@dataclass(frozen=True)
class RunDocument:
    path: str              # the JSON read
    document: dict[str, Any]
    epoch: Epoch
    unit_code: int         # $INSUNITS of the drawing the run read; 0 for none known
    warnings: list[str]    # what weakens the comparison of this run, in Italian

    @property
    def input_name(self) -> str:
        """The user's files the run read, where the record names them, else orbilla's input."""
        found = self.document.get("provenance")
        if isinstance(found, dict) and found.get("inputs"):
            return ", ".join(str(f["name"]) for f in found["inputs"])
        return str(self.document["input"])


def _loaded(path: str) -> dict[str, Any] | None:
    """The JSON at `path` when it is an object with esporta's keys, else None."""
    try:
        doc = json.loads(read_bytes(path))
    except (ValueError, UnicodeDecodeError):
        return None
    if not isinstance(doc, dict) or any(k not in doc for k in DOCUMENT_KEYS):
        return None
    return doc


def document_path(path: str) -> str:
    """The JSON of the run at `path`: the file itself, or in the folder
    `path` the one JSON of esporta's beside orbilla.txt."""
    if not os.path.isdir(path):
        require_file(path, limit=MAX_RESULT_BYTES)
        if not path.lower().endswith(".json"):
            raise Fault(f"'{path}' non e' una corsa: dare la cartella di una corsa di adatta o il suo JSON "
                        "(NOME.json)")
        return path
    if not os.path.isfile(os.path.join(path, REPORT_FILE)):
        raise Fault(f"'{path}' non e' la cartella di una corsa: non contiene {REPORT_FILE}")
    names = sorted(n for n in os.listdir(path) if n.lower().endswith(".json") and n != RECORD_FILE
                   and not n.endswith(SIDECAR_SUFFIX) and os.path.isfile(os.path.join(path, n)))
    found = [n for n in names if _loaded(os.path.join(path, n)) is not None]
    if not found:
        raise Fault(f"nella cartella '{path}' non c'e' il JSON della corsa: farlo con 'orbilla-dxf esporta "
                    f"{path} NOME.json'")
    if len(found) > 1:
        raise Fault(f"nella cartella '{path}' ci sono piu' JSON di una corsa ({', '.join(found)}): dare quello da "
                    "confrontare")
    return os.path.join(path, found[0])


def _number(value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise ValueError(f"not a number: {value!r}")
    return float(value)


def _error(value: Any, why: str) -> Estimate:
    return Estimate(0.0, None, why) if value is None else Estimate(0.0, _number(value))


def _estimate(value: Any, error: Any, why: str) -> Estimate:
    e = _error(error, why)
    return Estimate(_number(value), e.error, e.why)


def _reasons(doc: dict[str, Any]) -> str:
    from ..model.determination import REASON_WORDS
    return "; ".join(REASON_WORDS.get(r, str(r)) for r in doc["reasons"]) or "motivo non dato"


def _epoch(doc: dict[str, Any]) -> Epoch:
    """The run's parameters; a key missing or of the wrong kind raises
    KeyError, TypeError or ValueError."""
    errors = doc["standard_errors"]
    whole = f"errori standard assenti, risultato non determinato ({_reasons(doc)})"
    undetermined = set(doc["undetermined"])

    def why(name: str) -> str:
        return f"{name} non determinato" if name in undetermined else whole

    shared = {key: _estimate(doc["shared"][key], None if errors is None else errors[key],
                             why("rotation" if key == "rotation_deg_cw" else key)) for key in SHARED}
    curves = []
    axes_errors = [None] * len(doc["curves"]) if errors is None else errors["a"]
    derived = doc["derived_errors"] or [None] * len(doc["curves"])
    for k, (curve, a_error, d) in enumerate(zip(doc["curves"], axes_errors, derived, strict=True), start=1):
        source = curve.get("source") or {}
        code, layer = source.get("code"), source.get("layer")
        b_why = whole if errors is None else f"errore di b non determinato (dipende da c o da a{k})"
        curves.append(Curve(None if code is None else str(code), None if layer is None else str(layer),
                            _estimate(curve["a"], a_error, why(f"a{k}")),
                            _estimate(curve["b"], None if d is None else d["b"], b_why)))
    return Epoch(shared, curves)


def read_run_document(path: str) -> RunDocument:
    """The run at `path` (its folder or its JSON), refused in the user's
    words when it is neither."""
    json_path = document_path(path)
    doc = _loaded(json_path)
    if doc is None:
        raise Fault(f"'{json_path}' non e' il JSON di una corsa (quello che scrive 'orbilla-dxf esporta')")
    try:
        epoch = _epoch(doc)
    except (KeyError, TypeError, ValueError, AttributeError):
        raise Fault(f"'{json_path}' non e' il JSON di una corsa: valori mancanti o non numerici") from None
    warnings = []
    if doc.get("standard_errors_with_suspects"):
        warnings.append("gli errori standard sono quelli di un adattamento con punti sospetti o curve estranee")
    if doc.get("values_from") == "companion":
        warnings.append("orbilla non e' finito all'ottimo: i valori sono quelli rifiniti dal companion")
    unit = run_unit_code(os.path.dirname(json_path), str(doc["input"]))
    return RunDocument(json_path, doc, epoch, unit, warnings)
