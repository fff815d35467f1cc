"""The coefficient file orbilla reads instead of asking for the starting
values: the input file's name, the count of values, then the focal
distance, the centre's X and Y, the rotation in degrees (clockwise
positive) and the semi-major axes, one a line, each with every digit a
double has (the shortest text that reads back as the same double, with an
exponent where it is shorter, which orbilla's number reader takes), so that
a drawing in units of 1e-12 starts from its values and not from zeros;
every line ends in CR LF. Written for a run from estimated starting
values."""
from __future__ import annotations

import math
from typing import TYPE_CHECKING

from .orbilla_input import format_coordinate

if TYPE_CHECKING:
    from ..model.family import Family


def coefficient_file_text(input_name: str, family: Family) -> str:
    """The coefficient file of the family for the input named `input_name`."""
    values = [family.c, family.cx, family.cy, math.degrees(family.rotation), *family.a]
    lines = [input_name, str(len(values))] + [format_coordinate(v) for v in values]
    return "".join(line + "\r\n" for line in lines)
