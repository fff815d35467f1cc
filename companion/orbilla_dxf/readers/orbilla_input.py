"""The curves of a file orbilla reads, as orbilla counts them, through
prepara's readers: a name ending in a lower-case t is a plain point list
(its count first), any other name a drawing of classic POLYLINEs; a name
ending in a lower-case e is a coefficient file, which holds no points.

A drawing in which orbilla would see other curves than the readers take
(LWPOLYLINE, SPLINE, a POLYLINE without vertices, which orbilla counts as
a curve of no points) is refused: prepara makes it an input."""
from __future__ import annotations

from .curve import Curve
from .drawing import Collection, Selection, read_drawing
from .own_input_drawing import own_input_curves
from .text_encoding import begins_with_utf8_mark
from .point_list import xy_pair, read_point_list, read_text, list_lines
from ..core.fault import Fault
from ..core.input_files import require_file
from ..core.read_once import read_once
from ..core.limits import MAX_CURVES, MAX_POINTS


@read_once
def read_orbilla_input(path: str) -> tuple[list[Curve], list[str]]:
    """The curves of `path` (Curve) and the warnings of reading them."""
    require_file(path)
    if path.endswith("e"):
        raise Fault(f"'{path}' e' un file di coefficienti (il nome finisce in e): non contiene punti; "
                    "dare il disegno o la lista di punti che nomina")
    curves, warnings = read_plain_list(path) if path.endswith("t") else (read_polyline_drawing(path), [])
    if len(curves) > MAX_CURVES or any(len(c.points) > MAX_POINTS for c in curves):
        raise Fault(f"'{path}': orbilla legge al piu' {MAX_CURVES} curve di {MAX_POINTS} punti; "
                    "'orbilla-dxf prepara' sceglie le curve (--layer) e dirada i punti (--dirada)")
    return curves, warnings


def read_plain_list(path: str) -> tuple[list[Curve], list[str]]:
    """A plain list: orbilla reads as many points as its first number says."""
    if begins_with_utf8_mark(path):
        # orbilla reads the mark as part of the count and refuses the list.
        raise Fault(f"'{path}' comincia con il segno dell'ordine dei byte (BOM) di UTF-8, che orbilla legge come "
                    "parte del numero dei punti: toglierlo, o farne una nuova lista con "
                    f"'orbilla-dxf prepara {path} NUOVO.txt'")
    lines = list_lines(read_text(path))
    first = lines[0][1].split() if lines else []
    try:
        count = int(first[0])
    except (IndexError, ValueError):
        raise Fault(f"'{path}': una lista di punti di orbilla comincia con il numero dei punti") from None
    if count <= 0:
        raise Fault(f"'{path}': la lista annuncia {count} punti: orbilla non vi trova alcun punto")
    points = read_point_list(path).points
    # A count with a number after it reads to the list reader as a point.
    if xy_pair(lines[0][1], None, 0, 1) is not None:
        points = points[1:]
    warnings = []
    if len(points) < count:
        warnings.append(f"'{path}' annuncia {count} punti e ne contiene {len(points)}: orbilla legge "
                        "come (0, 0) quelli mancanti, che la stima non usa")
    return [Curve(path, None, points[:count])], warnings


def read_polyline_drawing(path: str) -> list[Curve]:
    own = own_input_curves(path)
    if own is not None:
        return own
    collection = Collection()
    read_drawing(path, Selection(), collection)
    others = sorted({c.origin for c in collection.curves if c.origin != "POLYLINE"})
    others += sorted(kind for kind in collection.skipped if kind.startswith("POLYLINE"))
    if others:
        raise Fault(f"'{path}' contiene {', '.join(others)}, che orbilla non legge come le altre curve: "
                    "farne un ingresso con 'orbilla-dxf prepara'")
    if not collection.curves:
        raise Fault(f"'{path}' non contiene alcuna POLYLINE: orbilla non vi trova curve")
    return collection.curves
