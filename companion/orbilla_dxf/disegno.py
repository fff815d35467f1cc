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
from collections.abc import Iterable
from typing import TYPE_CHECKING

from .campiona import catena, lungo
from .curva import Curva, Punto
from .guasto import Guasto, esiste

if TYPE_CHECKING:
    from ezdxf.document import Drawing
    from ezdxf.entities import DXFGraphic
    from ezdxf.math import Vec3

ARCHI = ("ARC", "CIRCLE", "ELLIPSE")
PUNTI = 100   # points along a curve without vertices, unless the user says


class Scelta:
    """What the user asked for: layers (None: all), blocks exploded, arcs
    taken, and the count or spacing of points along sampled curves."""

    def __init__(self, layer: Iterable[str] | None = None, *, blocchi: bool = False, archi: bool = False,
                 numero: int | None = None, passo: float | None = None) -> None:
        self.layer = None if not layer else {name.upper() for name in layer}
        self.blocchi = blocchi
        self.archi = archi
        self.numero = PUNTI if numero is None and passo is None else numero
        self.passo = passo

    def prende(self, layer: str) -> bool:
        # Layer names are not case sensitive in a drawing.
        return self.layer is None or layer.upper() in self.layer


class Raccolta:
    """The curves taken so far, the entities skipped by kind, the layers seen."""

    def __init__(self) -> None:
        self.curve: list[Curva] = []
        self.saltate: collections.Counter[str] = collections.Counter()
        self.layer: set[str] = set()


def apri(path: str) -> Drawing:
    # ezdxf only when a drawing is read: it takes a while to load.
    import ezdxf
    from ezdxf.lldxf.const import DXFError

    esiste(path)
    try:
        return ezdxf.readfile(path)
    except DXFError as e:
        # The library's own words say where the structure breaks.
        raise Guasto(f"'{path}' non e' un disegno DXF leggibile: struttura non valida ({e})") from None
    except (OSError, UnicodeDecodeError, ValueError):
        raise Guasto(f"'{path}' non e' un disegno DXF leggibile: non comincia come un disegno DXF") from None


def vertici(entity: DXFGraphic) -> list[Vec3]:
    kind = entity.dxftype()
    if kind == "LWPOLYLINE":
        return list(entity.vertices_in_wcs())
    if entity.is_2d_polyline:
        return list(entity.ocs().points_to_wcs(entity.points()))
    return list(entity.points())


def punti(entity: DXFGraphic, scelta: Scelta) -> list[Punto] | None:
    """The points of one curve entity as (x, y) pairs, or None when the
    entity is no curve to take."""
    kind = entity.dxftype()
    if kind == "LWPOLYLINE" or (kind == "POLYLINE" and (entity.is_2d_polyline or entity.is_3d_polyline)):
        return [(v.x, v.y) for v in vertici(entity)]
    if kind == "SPLINE" and entity.fit_point_count() > 0:
        return [(v[0], v[1]) for v in entity.fit_points]
    if kind == "SPLINE" or (kind in ARCHI and scelta.archi):
        return lungo(catena(entity), numero=scelta.numero, passo=scelta.passo)
    return None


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
        pts = punti(e, scelta)
        if pts is None:
            label = f"{kind} (maglia)" if kind == "POLYLINE" else kind
            racc.saltate[label] += 1
        elif not pts:
            racc.saltate[f"{kind} senza punti"] += 1
        elif not all(math.isfinite(c) for p in pts for c in p):
            raise Guasto(f"una {kind} sul layer '{layer}' ha coordinate non finite")
        else:
            racc.curve.append(Curva(kind, layer, pts))


def leggidisegno(path: str, scelta: Scelta, racc: Raccolta) -> None:
    doc = apri(path)
    for layer in doc.layers:
        racc.layer.add(layer.dxf.name.upper())
    raccogli(doc.modelspace(), scelta, racc)
