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
import math
import re
from collections.abc import Iterable
from typing import TYPE_CHECKING

import ezdxf
from ezdxf.lldxf.const import DXFError
from ezdxf.lldxf.validator import is_binary_dxf_file, is_dxf_file

from .campiona import catena, lungo, massimo
from .curva import Curva, XY
from .forme import controllaforma
from .guasto import Difetto, Guasto, esiste, motivo
from .limiti import PUNTI

if TYPE_CHECKING:
    from ezdxf.document import Drawing
    from ezdxf.entities import DXFGraphic
    from ezdxf.math import Vec3

ARCHI = ("ARC", "CIRCLE", "ELLIPSE")


class Scelta:
    """What the user asked for: layers (None: all), blocks exploded, arcs
    taken, and the count or spacing of points along sampled curves."""

    def __init__(self, layer: Iterable[str] | None = None, *, blocchi: bool = False, archi: bool = False,
                 numero: int | None = None, passo: float | None = None, dirada: int = 1) -> None:
        self.layer = None if not layer else {name.upper() for name in layer}
        self.blocchi = blocchi
        self.archi = archi
        self.numero = PUNTI if numero is None and passo is None else numero
        self.passo = passo
        # A sampled curve may have as many points as the thinning brings
        # within orbilla's limit, and no more: refused before it is sampled.
        self.massimo = massimo(dirada)

    def prende(self, layer: str) -> bool:
        # Layer names are not case sensitive in a drawing.
        return self.layer is None or layer.upper() in self.layer


class Raccolta:
    """The curves taken so far, the entities skipped by kind, the layers seen."""

    def __init__(self) -> None:
        self.curve: list[Curva] = []
        self.saltate: collections.Counter[str] = collections.Counter()
        self.layer: set[str] = set()


def comincia(path: str) -> bool:
    """Whether a file begins as a drawing does, ASCII or binary."""
    try:
        return is_binary_dxf_file(path) or is_dxf_file(path)
    except Exception:
        # Only a probe: whatever stops it, the file does not begin as a drawing.
        return False


def apri(path: str) -> Drawing:
    esiste(path)
    try:
        return ezdxf.readfile(path)
    except MemoryError:
        raise
    except Exception as e:
        # ezdxf says "not a DXF file" with an OSError of no error number.
        if isinstance(e, OSError) and e.errno is not None:
            raise Guasto(f"impossibile leggere '{path}': {motivo(e)}") from e
        # The library's own words are English: only where the structure
        # breaks is kept, as the line it names.
        where = re.search(r"\bline (\d+)", str(e)) if isinstance(e, DXFError) else None
        why = ("non comincia come un disegno DXF" if not comincia(path)
               else f"struttura non valida alla riga {where[1]}" if where
               else "struttura non valida" if isinstance(e, DXFError)
               else "il file e' troncato o danneggiato")
        raise Guasto(f"'{path}' non e' un disegno DXF leggibile: {why}") from e


def vertici(entity: DXFGraphic) -> list[Vec3]:
    kind = entity.dxftype()
    if kind == "LWPOLYLINE":
        return list(entity.vertices_in_wcs())
    if entity.is_2d_polyline:
        return list(entity.ocs().points_to_wcs(entity.points()))
    return list(entity.points())


def punti(entity: DXFGraphic, scelta: Scelta) -> list[XY] | None:
    """The points of one curve entity as (x, y) pairs, or None when the
    entity is no curve to take."""
    kind = entity.dxftype()
    if kind == "LWPOLYLINE" or (kind == "POLYLINE" and (entity.is_2d_polyline or entity.is_3d_polyline)):
        return [(v.x, v.y) for v in vertici(entity)]
    if kind == "SPLINE" and entity.fit_point_count() > 0:
        return [(v[0], v[1]) for v in entity.fit_points]
    if kind == "SPLINE" or (kind in ARCHI and scelta.archi):
        controllaforma(entity)
        return lungo(catena(entity), numero=scelta.numero, passo=scelta.passo, massimo=scelta.massimo)
    return None


def nome(entity: DXFGraphic) -> str:
    """How the listing names a curve: a spline followed along its control
    points is told from one through points of its own."""
    kind = entity.dxftype()
    return f"{kind} (punti lungo la curva)" if kind == "SPLINE" and entity.fit_point_count() == 0 else kind


def raccogli(entities: Iterable[DXFGraphic], scelta: Scelta, racc: Raccolta, *,
             layerblocco: str | None = None) -> None:
    for e in entities:
        kind = e.dxftype()
        layer = e.dxf.get("layer", "0")
        # Inside a block, layer 0 stands for the layer of the reference.
        if layerblocco is not None and layer == "0":
            layer = layerblocco
        racc.layer.add(layer.upper())
        if kind == "INSERT" and scelta.blocchi:
            for single in e.multi_insert() if e.mcount > 1 else [e]:
                raccogli(single.virtual_entities(), scelta, racc, layerblocco=layer)
            continue
        if not scelta.prende(layer):
            racc.saltate[f"{kind} su altri layer"] += 1
            continue
        try:
            pts = punti(e, scelta)
        except MemoryError:
            raise
        except Difetto as d:
            raise Difetto(f"una {kind} sul layer '{layer}' {d}") from d
        except Exception as x:
            raise Difetto(f"una {kind} sul layer '{layer}' non si legge: dati non validi") from x
        if pts is None:
            label = f"{kind} (maglia)" if kind == "POLYLINE" else kind
            racc.saltate[label] += 1
        elif not pts:
            racc.saltate[f"{kind} senza punti"] += 1
        elif not all(math.isfinite(c) for p in pts for c in p):
            raise Difetto(f"una {kind} sul layer '{layer}' ha coordinate non finite")
        else:
            racc.curve.append(Curva(nome(e), layer, pts))


def leggidisegno(path: str, scelta: Scelta, racc: Raccolta) -> None:
    doc = apri(path)
    try:
        for layer in doc.layers:
            racc.layer.add(layer.dxf.name.upper())
        raccogli(doc.modelspace(), scelta, racc)
    except Difetto as d:
        raise Guasto(f"'{path}': {d}") from d
    except (Guasto, MemoryError):
        raise
    except Exception as x:
        # Past the reader, what ezdxf builds from a damaged file (a block
        # reference, a layer) may still fail.
        raise Guasto(f"'{path}' non e' un disegno DXF leggibile: il file e' troncato o danneggiato") from x
