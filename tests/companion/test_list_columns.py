"""The X and Y columns of a point list's header, on headers as survey and
CAD software write them: X is east and Y north whatever the order, a
point-number or code column beside them is passed over, and a header that
names no pair gives none (the reader then takes the first two columns and
says so)."""
import pytest

from orbilla_dxf.readers.list_columns import header_columns, named_column

# header fields, (X column, Y column) counted from 0 or None
HEADERS = [
    (["X", "Y"], (0, 1)),
    (["x", "y"], (0, 1)),
    (["Punto", "X", "Y"], (1, 2)),
    (["Punto", "Nord", "Est"], (2, 1)),
    (["Nord", "Est"], (1, 0)),
    (["Est", "Nord", "Quota"], (0, 1)),
    (["N", "E"], (1, 0)),
    (["E", "N"], (0, 1)),
    (["PtID", "Easting", "Northing", "Elevation", "Code"], (1, 2)),
    (["Name", "Northing", "Easting", "Height"], (2, 1)),
    (["Point", "N", "E", "Z", "Desc"], (2, 1)),
    (['"Est (m)"', '"Nord (m)"', '"Quota (m)"'], (0, 1)),
    (["EASTING[m]", "NORTHING[m]"], (0, 1)),
    (["East", "North"], (0, 1)),
    (["Coord. X", "Coord. Y"], (0, 1)),
    (["Codice", " Est ", " Nord "], (1, 2)),
    # A point column called N beside X and Y: X and Y are the coordinates.
    (["N", "X", "Y"], (1, 2)),
    (["Id", "Descrizione", "Z"], None),
    (["X", "Z"], None),
    (["Est", "Quota"], None),
]


@pytest.mark.parametrize("fields, want", HEADERS, ids=["/".join(h) for h, _ in HEADERS])
def test_header_columns(fields, want):
    got = header_columns(fields)
    assert (None if got is None else (got.x, got.y)) == want
    if got is not None:
        # The names as the header writes them, for the line that says which was taken.
        assert (got.x_name, got.y_name) == (fields[want[0]].strip().strip('"'), fields[want[1]].strip().strip('"'))


@pytest.mark.parametrize("fields, name, want", [
    (["Punto", "Curva", "Est", "Nord"], "curva", 1),
    (["Punto", "Curva (n.)", "Est", "Nord"], "CURVA", 1),
    (["Punto", "Est", "Nord"], "curva", None),
    (["", "Est"], "", None),
])
def test_named_column(fields, name, want):
    assert named_column(fields, name) == want
