"""A run on a drawing prepara scaled for orbilla, back in the user's units.

orbilla's files stay as it wrote them, in the scaled units, and are checked
as they are; what the companion then writes of the run (the exports, the
lists, the pictures' values) is taken back by the power of ten prepara
recorded (readers/run_units.py): the report's texts with the decimal point
moved, exactly, its values and the input's points divided."""
from __future__ import annotations

import dataclasses
from decimal import Decimal
from typing import TYPE_CHECKING, Any

from ..core.drawing_scale import shifted
from ..core.read_once import read_once
from .report import Report, ResidualRow

if TYPE_CHECKING:
    from ezdxf.document import Drawing

LENGTHS = ("c", "cx", "cy")


def shifted_text(text: str, k: int) -> str:
    """A number of the report, printed by orbilla, times 10^k: its digits
    as printed, with an exponent."""
    return format(Decimal(text).scaleb(k), "e")


def start_in_user_units(start: dict[str, Any], k: int) -> dict[str, Any]:
    """Starting values (c, cx, cy, rotation_deg_cw and the list a) of the
    scaled run, in the user's units, with the scale (model/determination.py
    takes orbilla's start offset back with it)."""
    return {**start, **{key: shifted(start[key], -k) for key in LENGTHS}, "a": [shifted(a, -k) for a in start["a"]],
            "scale": k}


def report_in_user_units(rep: Report, k: int) -> Report:
    """The report of a run on points scaled by 10^k, in the user's units."""
    rows = [[ResidualRow(p.number, shifted_text(p.x, -k), shifted_text(p.y, -k), shifted_text(p.residual, -k),
                         p.class_name) for p in table] for table in rep.points]
    shared = {**rep.shared, **{key: shifted(rep.shared[key], -k) for key in LENGTHS}}
    return dataclasses.replace(rep, start=start_in_user_units(rep.start, k), rms=shifted(rep.rms, -k),
                               shared=shared, a=[shifted(a, -k) for a in rep.a], b=[shifted(b, -k) for b in rep.b],
                               points=rows, curve_rms=[shifted(r, -k) for r in rep.curve_rms],
                               blocks=[shifted(r, -k) for r in rep.blocks], scale=k)


def in_user_units(rep: Report, folder: str) -> Report:
    """The checked report `rep` of the run in `folder`, in the user's
    units: itself unless prepara scaled the run's points."""
    from .run_units import run_scale
    k = run_scale(folder, rep.input_name)
    return report_in_user_units(rep, k) if k else rep


def scaled_by(drawing: str, msp: Any) -> None:
    """orbilla's own drawing `drawing`, read into the model space `msp`
    (its POINT and LINE entities), moved back into the user's units when
    its run was on scaled points; any other drawing stays as it is."""
    from ezdxf.math import Matrix44

    from .drawing_check import is_own_drawing
    from .run_units import scale_beside
    k = scale_beside(drawing) if is_own_drawing(drawing) else 0
    if k:
        back = Matrix44.scale(10.0 ** -k)
        for e in msp:
            e.transform(back)


@read_once
def drawing_in_user_units(drawing: str) -> Drawing:
    """The drawing at `drawing` read, orbilla's own in the user's units
    (scaled_by): the pictures only read it, so one reading serves them all."""
    from .drawing import open_drawing
    doc = open_drawing(drawing)
    scaled_by(drawing, doc.modelspace())
    return doc
