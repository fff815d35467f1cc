"""esporta's GeoPackage and GeoJSON: the run's layers written whole, the
warnings a GIS user needs (a GeoJSON that names no system, a drawing whose
unit is not the system's) and the line that says what was written.

The drawing's coordinates go into the file as they are: a drawing in
millimetres named as Gauss-Boaga (metres) lands a thousand times too far
out, so a unit the drawing's header states is compared with the system's."""
import math
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

from ..core.atomic_write import write_atomically
from ..pictures.drawing_units import unit
from ..readers.run_units import run_unit_code
from ..writers.gis_file import GEOJSON

if TYPE_CHECKING:
    from ..readers.crs import CoordinateSystem
    from ..readers.provenance import Provenance
    from ..readers.report import ResidualRow

# Metres in one unit of each $INSUNITS code a survey may be drawn in.
METRES = {1: 0.0254, 2: 0.3048, 4: 0.001, 5: 0.01, 6: 1.0, 7: 1000.0, 10: 0.9144, 14: 0.1, 21: 1200.0 / 3937.0}


def unit_warning(code: int, crs: "CoordinateSystem") -> str | None:
    """The warning for a drawing in the unit of $INSUNITS `code` named in
    `crs`, None when they agree or either is not known."""
    drawing = METRES.get(code)
    if drawing is None or math.isclose(drawing, crs.metres_per_unit, rel_tol=1e-6):
        return None
    same = [c for c, m in METRES.items() if math.isclose(m, crs.metres_per_unit, rel_tol=1e-6)]
    system = unit(same[0]).name if same else f"unita' di {crs.metres_per_unit:g} m"
    return (f"il disegno e' in {unit(code).name}, il sistema {crs.given} in {system}: le coordinate sono scritte "
            "come sono, senza conversione")


def gis_warnings(kind: str, output: str, crs: "CoordinateSystem | None", folder: str, input_name: str) -> list[str]:
    """What a GIS user is to be told of the file `output` of `kind` for
    the run in `folder` whose input is `input_name`."""
    if crs is None:
        if kind != GEOJSON:
            return []
        return [f"{output} non nomina un sistema di riferimento: un GIS lo legge come longitudine e latitudine "
                "WGS 84; dare --crs, o scrivere un file .gpkg"]
    told = unit_warning(run_unit_code(folder, input_name), crs)
    return [] if told is None else [told]


def write_gis(output: str, kind: str, doc: dict[str, Any], tables: Sequence[Sequence["ResidualRow"]],
              crs: "CoordinateSystem | None", found: "Provenance | None") -> str:
    """Writes the GIS file and returns what it holds, for the user; `found`
    is the input's record, None without one."""
    from ..writers.gis_file import gis_bytes
    from ..writers.gis_layers import run_layers
    write_atomically(output, gis_bytes(kind, run_layers(doc, tables, found), crs))
    system = f"sistema {crs.given} ({crs.name})" if crs is not None else "senza sistema di riferimento"
    return f"{len(doc['curves'])} ellissi, centro e fuochi, {sum(doc['npt'])} punti, {system}"
