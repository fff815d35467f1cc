"""Writing the files orbilla reads: a drawing of classic polylines and a
plain point list. Every line ends in CR LF, group codes are right-aligned
in three characters, and a coordinate is the shortest text that reads back
as the same double."""
from collections.abc import Iterable

from ..core.drawing_scale import comment_text
from ..core.limits import KEYWORDS
from ..readers.curve import Curve

DEFAULT_LAYER = "curva"


def format_coordinate(v: float) -> str:
    return repr(float(v))


def safe_layer_name(name: str | None) -> str:
    """A layer name orbilla's line scanner cannot mistake for a keyword or
    for the group code 10."""
    if not name or name in KEYWORDS or name.startswith(" 10") or any(c in name for c in "\r\n\x1a"):
        return DEFAULT_LAYER
    return name


def drawing_text(curves: Iterable[Curve], *, units: int = 0, scale: int = 0) -> str:
    """The drawing: one POLYLINE with its VERTEX entities per curve, in the
    order given, each on the layer it came from; `units`, the $INSUNITS of
    the drawings read, in the header when there is one (orbilla reads
    nothing before ENTITIES, the pictures of its run name the unit), and a
    comment that the points are the input's times 10^`scale` when it is
    not 0 (core/drawing_scale.py)."""
    unit = ["  9", "$INSUNITS", " 70", f"{units:6d}"] if units else []
    comment = ["999", comment_text(scale)] if scale else []
    out = ["  0", "SECTION", "  2", "HEADER", *comment, "  9", "$ACADVER", "  1", "AC1009", *unit, "  0", "ENDSEC",
           "  0", "SECTION", "  2", "ENTITIES"]
    for c in curves:
        layer = safe_layer_name(c.layer)
        out += ["  0", "POLYLINE", "  8", layer, " 66", "     1", " 10", "0.0", " 20", "0.0", " 30", "0.0"]
        for x, y in c.points:
            out += ["  0", "VERTEX", "  8", layer, " 10", format_coordinate(x), " 20", format_coordinate(y),
                    " 30", "0.0"]
        out += ["  0", "SEQEND", "  8", layer]
    out += ["  0", "ENDSEC", "  0", "EOF"]
    return "".join(line + "\r\n" for line in out)


def point_list_text(curve: Curve, origin: str, *, scale: int = 0) -> str:
    """The plain list: the count (with a remark, which orbilla skips, and
    the scale's comment when the points are scaled), then one X Y pair per
    line."""
    lines = [f"{len(curve.points)} punti da {origin}" + (f"; {comment_text(scale)}" if scale else "")]
    lines += [f"{format_coordinate(x)} {format_coordinate(y)}" for x, y in curve.points]
    return "".join(line + "\r\n" for line in lines)
