"""The curves of a drawing, read with ezdxf: any version from R12 to 2018,
ASCII or binary, group codes aligned either way.

Curves come from the model space in drawing order: LWPOLYLINE, 2D and 3D
POLYLINE (their vertices), SPLINE (its fit points, or points along it),
and on request ARC, CIRCLE and ELLIPSE (points along them) and the
contents of block references. Coordinates are world X and Y: a polyline
drawn in a turned or mirrored plane is brought back into the drawing's
own axes. Whatever is not taken is counted by type."""
from __future__ import annotations

import collections
import io
import math
import re
from collections.abc import Iterable
from typing import TYPE_CHECKING

import ezdxf
from ezdxf.entities import Arc, Circle, Ellipse, Insert, LWPolyline, Polyline, Spline
from ezdxf.lldxf.const import DXFError
from ezdxf.lldxf.validator import is_binary_dxf_file, is_dxf_file

from .sampling import dense_chain, along_chain, sampling_limit
from .curve import Curve, XY
from .entity_checks import check_entity
from .provenance import SourceFile
from .text_encoding import SAMPLE, UTF8_MARK, begins_with_utf8_mark, wide_encoding
from ..core.fault import Defect, Fault, os_reason
from ..core.input_files import read_bytes, require_file
from ..core.progress import progress
from ..core.limits import DEFAULT_SAMPLES

if TYPE_CHECKING:
    from ezdxf.document import Drawing
    from ezdxf.entities import DXFGraphic
    from ezdxf.math import Vec3


class Selection:
    """What the user asked for: layers (None: all), blocks exploded, arcs
    taken, and the count or spacing of points along sampled curves; with
    `block`, only the contents of the model space's references to that
    block, exploded (one family of a drawing that holds several)."""

    def __init__(self, layer: Iterable[str] | None = None, *, explode_blocks: bool = False, arcs: bool = False,
                 count: int | None = None, step: float | None = None, thin_every: int = 1,
                 block: str | None = None) -> None:
        # As the user typed them, for messages; upper-cased, for matching.
        self.names = None if not layer else list(dict.fromkeys(layer))
        self.layer = None if not layer else {name.upper() for name in layer}
        self.explode_blocks = explode_blocks
        self.arcs = arcs
        self.count = DEFAULT_SAMPLES if count is None and step is None else count
        self.step = step
        # A sampled curve may have as many points as the thinning brings
        # within orbilla's limit, and no more: refused before it is sampled.
        self.max_count = sampling_limit(thin_every)
        self.block = block

    def exploded(self, *, inside: bool) -> bool:
        """Whether the contents of block references are taken; `inside`:
        of one that lies in another's."""
        return self.explode_blocks or (not inside and self.block is not None)

    def outside_block(self, entity: DXFGraphic, *, inside: bool) -> bool:
        """Whether `entity`, in the model space, is no reference to the block taken."""
        # Block names, like layer names, are not case sensitive.
        return (self.block is not None and not inside
                and not (isinstance(entity, Insert) and entity.dxf.name.upper() == self.block.upper()))

    def takes(self, layer: str) -> bool:
        # Layer names are not case sensitive in a drawing.
        return self.layer is None or layer.upper() in self.layer


class Collection:
    """The curves taken so far, the entities skipped by kind, the layers seen
    (upper-cased, each with its name as the drawing first writes it), and
    the files read, in order."""

    def __init__(self) -> None:
        self.curves: list[Curve] = []
        self.skipped: collections.Counter[str] = collections.Counter()
        self.layer: dict[str, str] = {}
        self.units: set[int] = set()   # the drawings' $INSUNITS
        self.notes: list[str] = []     # how each point list was read
        self.sources: list[SourceFile] = []


def looks_like_drawing(path: str) -> bool:
    """Whether a file begins as a drawing does, ASCII or binary."""
    try:
        return is_binary_dxf_file(path) or is_dxf_file(path)
    except Exception:
        # Only a probe: whatever stops it, the file does not begin as a drawing.
        return False


def open_drawing(path: str) -> Drawing:
    require_file(path)
    try:
        with progress(f"lettura di '{path}'"):
            if begins_with_utf8_mark(path):
                # orbilla reads past the mark, the library does not: a drawing so
                # marked is UTF-8, whatever its code page says.
                text = read_bytes(path)[len(UTF8_MARK):].decode("utf-8", errors="replace")
                return ezdxf.read(io.StringIO(text, newline=None))
            return ezdxf.readfile(path)
    except MemoryError:
        raise
    except Exception as e:
        # ezdxf says "not a DXF file" with an OSError of no error number.
        if isinstance(e, OSError) and e.errno is not None:
            raise Fault(f"impossibile leggere '{path}': {os_reason(e)}") from e
        # The library's own words are English: only where the structure
        # breaks is kept, as the line it names.
        where = re.search(r"\bline (\d+)", str(e)) if isinstance(e, DXFError) else None
        wide = None if looks_like_drawing(path) else wide_encoding(read_bytes(path)[:SAMPLE])
        if wide is not None:
            raise Fault(f"'{path}' sembra codificato in {wide}: salvarlo come DXF ASCII o binario") from e
        why = ("non comincia come un disegno DXF" if not looks_like_drawing(path)
               else f"struttura non valida alla riga {where[1]}" if where
               else "struttura non valida" if isinstance(e, DXFError)
               else "il file e' troncato o danneggiato")
        raise Fault(f"'{path}' non e' un disegno DXF leggibile: {why}") from e


def vertices(entity: LWPolyline | Polyline) -> list[Vec3]:
    if isinstance(entity, LWPolyline):
        return list(entity.vertices_in_wcs())
    if entity.is_2d_polyline:
        return list(entity.ocs().points_to_wcs(entity.points()))
    return list(entity.points())


def entity_points(entity: DXFGraphic, selection: Selection) -> list[XY] | None:
    """The points of one curve entity as (x, y) pairs, or None when the
    entity is no curve to take."""
    if isinstance(entity, LWPolyline) or (isinstance(entity, Polyline)
                                          and (entity.is_2d_polyline or entity.is_3d_polyline)):
        return [(v.x, v.y) for v in vertices(entity)]
    if isinstance(entity, Spline) and entity.fit_point_count() > 0:
        return [(v[0], v[1]) for v in entity.fit_points]
    if isinstance(entity, Spline) or (isinstance(entity, (Arc, Circle, Ellipse)) and selection.arcs):
        check_entity(entity)
        return along_chain(dense_chain(entity), count=selection.count, step=selection.step,
                           max_count=selection.max_count)
    return None


def curve_label(entity: DXFGraphic) -> str:
    """How the listing names a curve: a spline followed along its control
    points is told from one through points of its own."""
    kind = entity.dxftype()
    return f"{kind} (punti lungo la curva)" if isinstance(entity, Spline) and entity.fit_point_count() == 0 else kind


def is_sampled(entity: DXFGraphic) -> bool:
    """Whether the curve's points are placed along it rather than its own vertices."""
    return isinstance(entity, (Arc, Circle, Ellipse)) or (isinstance(entity, Spline) and entity.fit_point_count() == 0)


def collect(entities: Iterable[DXFGraphic], selection: Selection, collection: Collection, *,
            block_layer: str | None = None, block_handle: str | None = None) -> None:
    """`block_layer` and `block_handle`: those of the block reference whose
    contents `entities` are, which have no handle of their own."""
    for e in entities:
        kind = e.dxftype()
        layer = e.dxf.get("layer", "0")
        # Inside a block, layer 0 stands for the layer of the reference.
        if block_layer is not None and layer == "0":
            layer = block_layer
        collection.layer.setdefault(layer.upper(), layer)
        if selection.outside_block(e, inside=block_layer is not None):
            collection.skipped[f"{kind} fuori dai blocchi {selection.block}"] += 1
            continue
        if isinstance(e, Insert) and selection.exploded(inside=block_layer is not None):
            for single in e.multi_insert() if e.mcount > 1 else [e]:
                collect(single.virtual_entities(), selection, collection, block_layer=layer,
                        block_handle=block_handle or e.dxf.get("handle"))
            continue
        if not selection.takes(layer):
            collection.skipped[f"{kind} su altri layer"] += 1
            continue
        try:
            pts = entity_points(e, selection)
        except MemoryError:
            raise
        except Defect as d:
            raise Defect(f"una {kind} sul layer '{layer}' {d}") from d
        except Exception as x:
            raise Defect(f"una {kind} sul layer '{layer}' non si legge: dati non validi") from x
        if pts is None:
            label = f"{kind} (maglia)" if kind == "POLYLINE" else kind
            collection.skipped[label] += 1
        elif not pts:
            collection.skipped[f"{kind} senza punti"] += 1
        elif not all(math.isfinite(c) for p in pts for c in p):
            raise Defect(f"una {kind} sul layer '{layer}' ha coordinate non finite")
        else:
            collection.curves.append(Curve(curve_label(e), layer, pts, entity=kind,
                                           handle=block_handle or e.dxf.get("handle"),
                                           vertices=None if is_sampled(e) else list(range(1, len(pts) + 1))))


def read_drawing(path: str, selection: Selection, collection: Collection) -> None:
    doc = open_drawing(path)
    units = doc.header.get("$INSUNITS", 0)
    collection.units.add(units if isinstance(units, int) else 0)
    try:
        for layer in doc.layers:
            collection.layer.setdefault(layer.dxf.name.upper(), layer.dxf.name)
        collect(doc.modelspace(), selection, collection)
    except Defect as d:
        raise Fault(f"'{path}': {d}") from d
    except (Fault, MemoryError):
        raise
    except Exception as x:
        # Past the reader, what ezdxf builds from a damaged file (a block
        # reference, a layer) may still fail.
        raise Fault(f"'{path}' non e' un disegno DXF leggibile: il file e' troncato o danneggiato") from x
