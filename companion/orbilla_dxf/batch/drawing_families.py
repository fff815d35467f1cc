"""One drawing as several families, for `lotto --per-layer` and
`--per-blocco`: the layers that hold curves, and the blocks referenced in
the model space whose contents hold curves, in the order the drawing
first has them. The curves are taken as the user's selection takes them
(its layers, arcs, points along curves)."""
from __future__ import annotations

import copy

from ..core.fault import Defect, Fault
from ..readers.drawing import Collection, Selection, collect, open_drawing, read_drawing


def layer_families(path: str, selection: Selection) -> list[str]:
    """The layers holding curves, each named as the drawing first writes it."""
    collection = Collection()
    read_drawing(path, selection, collection)
    names: dict[str, str] = {}
    for curve in collection.curves:
        if curve.layer is not None:
            names.setdefault(curve.layer.upper(), curve.layer)
    return list(names.values())


def block_families(path: str, selection: Selection) -> list[str]:
    """The blocks whose references in the model space hold curves."""
    doc = open_drawing(path)
    # A block's curves carry the handle of the reference they came from.
    blocks = {e.dxf.handle: e.dxf.name for e in doc.modelspace().query("INSERT")}
    everything = copy.copy(selection)
    everything.explode_blocks = True
    collection = Collection()
    try:
        collect(doc.modelspace(), everything, collection)
    except Defect as d:
        raise Fault(f"'{path}': {d}") from d
    names: dict[str, str] = {}
    for curve in collection.curves:
        if curve.handle in blocks:
            names.setdefault(blocks[curve.handle].upper(), blocks[curve.handle])
    return list(names.values())
