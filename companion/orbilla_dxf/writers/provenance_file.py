"""The record of where a prepared input's points came from
(readers/provenance.py), made from the curves as prepara takes them and
written beside the prepared file."""
from __future__ import annotations

import datetime
import hashlib
import json
import os
from collections.abc import Iterable, Sequence
from dataclasses import asdict, replace
from typing import TypeVar

from ..readers.curve import Curve
from ..readers.provenance import VERSION, CurveSource, Provenance, SourceFile

T = TypeVar("T")


def modified_time(path: str) -> str:
    """The file's modification time in UTC, to the second, as ISO 8601."""
    when = datetime.datetime.fromtimestamp(os.stat(path).st_mtime, datetime.timezone.utc)
    return when.strftime("%Y-%m-%dT%H:%M:%SZ")


def curve_source(c: Curve, inputs: Sequence[SourceFile]) -> CurveSource:
    index = next(i for i, f in enumerate(inputs) if f.name == c.source)
    return CurveSource(index, len(c.points), c.layer, c.entity, c.handle, c.code, c.numbers, c.lines, c.vertices)


def provenance_of(curves: Sequence[Curve], inputs: Sequence[SourceFile], prepared: str, data: bytes) -> Provenance:
    """The record of `curves`, read from `inputs`, written as the bytes
    `data` of the prepared file `prepared`."""
    return Provenance(os.path.basename(prepared), hashlib.sha256(data).hexdigest(), list(inputs),
                      [curve_source(c, inputs) for c in curves])


def provenance_text(found: Provenance) -> str:
    doc = {"version": VERSION, "prepared": {"name": found.prepared, "sha256": found.sha256},
           "inputs": [asdict(f) for f in found.inputs], "curves": [asdict(c) for c in found.curves]}
    return json.dumps(doc, ensure_ascii=False, separators=(",", ":")) + "\n"


def kept_points(found: Provenance, origins: Sequence[tuple[int, Iterable[int]]], prepared: str,
                data: bytes) -> Provenance:
    """The record of a new input `prepared` (its bytes `data`) made of the
    points of `found`'s input that `origins` give per curve: the curve
    and the points' indices in it, from 0."""
    def taken(values: list[T] | None, indices: list[int]) -> list[T] | None:
        return None if values is None else [values[i] for i in indices]
    curves = []
    for k, kept in origins:
        c, indices = found.curves[k], [int(i) for i in kept]
        curves.append(replace(c, count=len(indices), numbers=taken(c.numbers, indices), lines=taken(c.lines, indices),
                              vertices=taken(c.vertices, indices)))
    return Provenance(os.path.basename(prepared), hashlib.sha256(data).hexdigest(), found.inputs, curves)
