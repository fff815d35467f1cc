"""The coordinate reference system a GIS file is to carry, from `--crs`:
an EPSG code (`EPSG:3003`) looked up in PROJ's database, or the name of a
file holding its WKT (a `.prj`, or what a GIS exports).

The drawing's coordinates go into the file as they are, so only a plane
system fits them: a projected one (Gauss-Boaga, UTM) or a local one (a
site grid). A geographic or vertical system is refused, as a code that
the database does not know and a file that is no WKT are."""
import os
import re
from dataclasses import dataclass

from ..core.fault import Fault
from ..core.input_files import read_bytes, require_file

EPSG_CODE = re.compile(r"EPSG:(\d{1,9})", re.IGNORECASE)
# A WKT runs to a few kilobytes; a larger file is something else.
MAX_WKT_BYTES = 1 << 20


@dataclass(frozen=True)
class CoordinateSystem:
    given: str                 # as the user gave it: EPSG:3003, or the file's name
    wkt: str                   # WKT2, as PROJ writes it
    name: str                  # the system's own name
    epsg: int | None           # its EPSG code, when it has one
    metres_per_unit: float     # of its coordinates


def read_crs(given: str) -> CoordinateSystem:
    """The system of `--crs given`; a Fault for anything that is not a
    known plane system."""
    from osgeo import osr
    osr.UseExceptions()
    srs = osr.SpatialReference()
    code = EPSG_CODE.fullmatch(given.strip())
    try:
        if code is not None:
            srs.ImportFromEPSG(int(code.group(1)))
        else:
            srs.ImportFromWkt(_wkt_text(given))
    except RuntimeError:
        if code is not None:
            raise Fault(f"--crs: il sistema di riferimento {given} non e' nel registro EPSG") from None
        raise Fault(f"--crs: '{given}' non contiene un sistema di riferimento in WKT") from None
    if not (srs.IsProjected() or srs.IsLocal()):
        kind = "geografico (in gradi)" if srs.IsGeographic() else "non piano"
        raise Fault(f"--crs: {given} ({srs.GetName()}) e' un sistema {kind}: le coordinate del disegno "
                    "vanno in un sistema proiettato o locale")
    authority = srs.GetAuthorityName(None)
    epsg = int(srs.GetAuthorityCode(None)) if authority is not None and authority.upper() == "EPSG" else None
    return CoordinateSystem(given, srs.ExportToWkt(["FORMAT=WKT2_2018"]), srs.GetName() or given, epsg,
                            srs.GetLinearUnits())


def _wkt_text(path: str) -> str:
    if not os.path.lexists(path):
        raise Fault(f"--crs: '{path}' non e' un codice EPSG:NNNN ne' un file WKT")
    try:
        require_file(path, limit=MAX_WKT_BYTES)
        return read_bytes(path).decode("utf-8-sig").strip()
    except Fault as e:
        raise Fault(f"--crs: {e}") from None
    except UnicodeDecodeError:
        raise Fault(f"--crs: '{path}' non e' un file di testo WKT") from None
