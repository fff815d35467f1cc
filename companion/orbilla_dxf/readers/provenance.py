"""Where a prepared input's points came from, kept beside it by prepara in
NAME.provenienza.json (NAME the prepared file's name, curve.dxf in a run
of adatta): the user's files as given with their modification dates, the
layers or columns taken, and per curve its layer, entity handle or curve
code and per point its number, line or vertex in the user's file.

The prepared file itself stays as orbilla reads it. The record holds the
SHA-256 of the prepared file's bytes and is taken only while the file
still has them and the report's curves have its counts: an edited input
or an older run is told by its plain running numbers instead."""
from __future__ import annotations

import hashlib
import json
import os
from dataclasses import dataclass
from typing import Any

SIDECAR_SUFFIX = ".provenienza.json"
VERSION = 1


@dataclass(frozen=True)
class SourceFile:
    """A file the user gave: its name as given, its modification time (UTC,
    ISO 8601), `drawing` or `list`, the layers chosen (None: all) and, for a
    list, its columns counted from 1 (`x`, `y`, `number`, `curve`)."""
    name: str
    modified: str
    kind: str
    layers: list[str] | None
    columns: dict[str, int | None] | None


@dataclass(frozen=True)
class CurveSource:
    """One prepared curve of `count` points in the user's file
    `inputs[input]`. Per point, in the prepared order: `numbers` (a list's
    point numbers), `lines` (the list's line of each point) or `vertices`
    (the vertex's number in its entity), None where the file has none."""
    input: int
    count: int
    layer: str | None
    entity: str | None
    handle: str | None
    code: str | None
    numbers: list[str] | None
    lines: list[int] | None
    vertices: list[int] | None

    def label(self, k: int) -> str:
        """How the user calls curve `k` (from 0): its code, else its running number."""
        return self.code if self.code is not None else str(k + 1)

    def point(self, i: int) -> dict[str, Any]:
        """Point `i` (from 0) as the user finds it again: `point`, `line`, `vertex`."""
        def at(values: list[Any] | None) -> Any:
            return None if values is None else values[i]
        return {"point": at(self.numbers), "line": at(self.lines), "vertex": at(self.vertices)}


@dataclass(frozen=True)
class Provenance:
    prepared: str
    sha256: str
    inputs: list[SourceFile]
    curves: list[CurveSource]

    def source_of(self, k: int) -> SourceFile:
        return self.inputs[self.curves[k].input]

    def label(self, k: int) -> str:
        return self.curves[k].label(k)

    def row(self, k: int, i: int) -> list[str]:
        """The texts of PROVENANCE_COLUMNS for point `i` of curve `k` (both from 0)."""
        c = self.curves[k]
        point = c.point(i)
        return ["" if v is None else str(v) for v in (self.source_of(k).name, c.layer, c.handle, c.code,
                                                      point["point"], point["line"], point["vertex"])]


# The columns a list of points gains where the record is there: the file,
# layer and entity handle of the point's curve, its curve code, and the
# point's number, line or vertex in the file (each empty where it has none).
PROVENANCE_COLUMNS = ("input", "layer", "handle", "curve_code", "point", "line", "vertex")


def sidecar_path(prepared: str) -> str:
    return prepared + SIDECAR_SUFFIX


def file_digest(path: str) -> str:
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            h.update(block)
    return h.hexdigest()


def from_document(doc: dict[str, Any]) -> Provenance:
    """The record from its JSON; KeyError, TypeError or ValueError on another layout."""
    inputs = [SourceFile(f["name"], f["modified"], f["kind"], f["layers"], f["columns"]) for f in doc["inputs"]]
    curves = [CurveSource(c["input"], c["count"], c["layer"], c["entity"], c["handle"], c["code"], c["numbers"],
                          c["lines"], c["vertices"]) for c in doc["curves"]]
    for c in curves:
        lengths = {len(v) for v in (c.numbers, c.lines, c.vertices) if v is not None}
        if not 0 <= c.input < len(inputs) or not lengths <= {c.count}:
            raise ValueError("a curve's points or file do not agree with the record")
    return Provenance(doc["prepared"]["name"], doc["prepared"]["sha256"], inputs, curves)


def read_provenance(folder: str, input_name: str, npt: list[int]) -> Provenance | None:
    """The record beside the input `input_name` of a run in `folder` whose
    curves have `npt` points, or None: no record, not readable, or not of
    the file as it is now or of these curves."""
    if not input_name:
        return None
    prepared = os.path.join(folder, input_name)
    try:
        with open(sidecar_path(prepared), encoding="utf-8") as f:
            doc = json.load(f)
        if doc.get("version") != VERSION:
            return None
        found = from_document(doc)
        if found.sha256 != file_digest(prepared):
            return None
    except (OSError, ValueError, KeyError, TypeError, AttributeError):
        return None
    return found if [c.count for c in found.curves] == list(npt) else None


def curve_labels(folder: str, input_name: str, npt: list[int]) -> list[str]:
    """How the pictures and the page name each curve of the run: by its
    code in the user's list where the record gives one, else by its number."""
    found = read_provenance(folder, input_name, npt)
    return [str(k + 1) if found is None else found.label(k) for k in range(len(npt))]
