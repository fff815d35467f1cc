"""A run's layers as a GeoPackage or a GeoJSON file, written by GDAL/OGR
into memory and handed back as bytes, so that the caller puts the file in
place whole (`core/atomic_write.py`).

A GeoPackage holds each layer as a table of its own, with its geometry
type, its fields and the coordinate system (none given: the GeoPackage's
undefined Cartesian system, srs_id -1). GeoJSON holds one collection: here one
FeatureCollection of every layer's features, each with the property
`orbilla_layer` naming its layer, its other fields those of that layer
(`layer` is the user's drawing's, as in the CSV). Its
coordinates are the drawing's, not RFC 7946's longitude and latitude; a
system is named in the older `crs` member, which GDAL and QGIS read, and so
must have an EPSG code. Without one a reader takes the coordinates for
longitude and latitude, which the caller warns of."""
import secrets
from collections.abc import Sequence
from typing import Any

from ..core.fault import Fault
from ..readers.crs import CoordinateSystem
from .gis_layers import BOOLEAN, INTEGER, POINT, REAL, STRING, Field, Layer

GEOPACKAGE, GEOJSON = ".gpkg", ".geojson"
DRIVERS = {GEOPACKAGE: "GPKG", GEOJSON: "GeoJSON"}
LAYER_FIELD = Field("orbilla_layer", STRING)
UNDEFINED_CARTESIAN = "Undefined cartesian SRS"
# Every double as it round-trips; GDAL's default is 15 digits.
GEOJSON_OPTIONS = ["SIGNIFICANT_FIGURES=17"]


def check_gis_output(kind: str, crs: CoordinateSystem | None) -> None:
    """Refuses a system the file of `kind` cannot name, and names a missing
    GDAL, before anything is computed or written."""
    from osgeo import ogr
    if ogr.GetDriverByName(DRIVERS[kind]) is None:
        raise Fault(f"la GDAL installata non scrive file {kind}: manca il suo driver {DRIVERS[kind]}")
    if kind == GEOJSON and crs is not None and crs.epsg is None:
        raise Fault(f"--crs: {crs.given} non ha un codice EPSG, e un file GeoJSON nomina il sistema solo con "
                    "quello: scrivere un file .gpkg")


def gis_bytes(kind: str, layers: Sequence[Layer], crs: CoordinateSystem | None) -> bytes:
    """The file of `kind` (GEOPACKAGE or GEOJSON) holding `layers`."""
    from osgeo import gdal, ogr, osr
    gdal.UseExceptions()
    srs = osr.SpatialReference()
    if crs is not None:
        srs.ImportFromWkt(crs.wkt)
    elif kind == GEOPACKAGE:
        # GDAL's name for the GeoPackage's own srs_id -1, coordinates in no
        # system; given none, it would write 0, the undefined geographic one.
        srs.SetLocalCS(UNDEFINED_CARTESIAN)
    else:
        srs = None
    path = f"/vsimem/orbilla-{secrets.token_hex(8)}{kind}"
    try:
        source = ogr.GetDriverByName(DRIVERS[kind]).CreateDataSource(path)
        if kind == GEOPACKAGE:
            for layer in layers:
                _write_geopackage_layer(source, layer, srs)
        else:
            _write_collection(source, layers, srs)
        source = None   # closed: GDAL writes the file out
        return _read_memory_file(path)
    finally:
        gdal.Unlink(path)


def _field_definition(field: Field) -> Any:
    from osgeo import ogr
    types = {INTEGER: ogr.OFTInteger64, REAL: ogr.OFTReal, BOOLEAN: ogr.OFTInteger}
    defn = ogr.FieldDefn(field.name, types.get(field.kind, ogr.OFTString))
    if field.kind == BOOLEAN:
        defn.SetSubType(ogr.OFSTBoolean)
    return defn


def _add_features(target: Any, fields: Sequence[Field], layer: Layer, *, layer_name: bool = False) -> None:
    from osgeo import ogr
    for f in layer.features:
        feature = ogr.Feature(target.GetLayerDefn())
        if layer_name:
            feature.SetField(LAYER_FIELD.name, layer.name)
        for field in fields:
            value = f.values[field.name]
            if value is None:
                feature.SetFieldNull(field.name)
            else:
                feature.SetField(field.name, int(value) if field.kind == BOOLEAN else value)
        feature.SetGeometry(ogr.CreateGeometryFromWkb(f.geometry))
        target.CreateFeature(feature)


def _write_geopackage_layer(source: Any, layer: Layer, srs: Any) -> None:
    from osgeo import ogr
    kind = ogr.wkbPoint if layer.geometry == POINT else ogr.wkbPolygon
    target = source.CreateLayer(layer.name, srs, kind,
                                options=[f"IDENTIFIER={layer.name}", f"DESCRIPTION={layer.description}"])
    for field in layer.fields:
        target.CreateField(_field_definition(field))
    target.StartTransaction()
    _add_features(target, layer.fields, layer)
    target.CommitTransaction()


def _write_collection(source: Any, layers: Sequence[Layer], srs: Any) -> None:
    """One layer of mixed geometries: each feature says its layer, and
    carries only its own layer's fields (the others are left unset, which
    GeoJSON leaves out, not null)."""
    from osgeo import ogr
    target = source.CreateLayer("orbilla", srs, ogr.wkbUnknown, options=GEOJSON_OPTIONS)
    every: dict[str, Field] = {LAYER_FIELD.name: LAYER_FIELD}
    for layer in layers:
        for field in layer.fields:
            # Fields of one name in two layers have the same meaning and type.
            assert every.setdefault(field.name, field) == field, field
    for field in every.values():
        target.CreateField(_field_definition(field))
    for layer in layers:
        _add_features(target, layer.fields, layer, layer_name=True)


def _read_memory_file(path: str) -> bytes:
    from osgeo import gdal
    handle = gdal.VSIFOpenL(path, "rb")
    try:
        gdal.VSIFSeekL(handle, 0, 2)
        size = gdal.VSIFTellL(handle)
        gdal.VSIFSeekL(handle, 0, 0)
        return bytes(gdal.VSIFReadL(1, size, handle))
    finally:
        gdal.VSIFCloseL(handle)
