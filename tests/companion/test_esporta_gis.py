"""orbilla-dxf esporta to a GeoPackage and a GeoJSON file, read back with
GDAL/OGR and ogrinfo: the layers named, each ellipse's vertices on the
fitted ellipse of the JSON's values and within a hundredth of its curve's
RMS of it, the attributes those of the JSON and the CSV of the same run,
the suspects those the example's generator put in, the coordinate system
by its authority code, and every refusal made before anything is written.

The reference ellipse and distances are the harness's (ellipse_model), the
suspects examples/make_sviste.py's list of its mis-clicks."""
import contextlib
import csv
import json
import math
import os
import shutil
import sqlite3
import subprocess
import sys

import ezdxf
import pytest
from osgeo import ogr, osr

from example_inputs import dxfcurves
from ellipse_model import signeddistance, toframe
from orbilla_dxf.model.ellipse_outline import MAX_VERTICES, MIN_VERTICES, outline
from runs import companion

ogr.UseExceptions()
osr.UseExceptions()

# Far from the origin, as Gauss-Boaga coordinates of a site in zone 1 are.
GAUSS_BOAGA = (1_512_345.0, 5_034_567.0)
# A site grid with no register code.
SITE_GRID = 'LOCAL_CS["Griglia del cantiere",LOCAL_DATUM["Caposaldo 1",0],UNIT["metre",1],AXIS["X",EAST],' \
            'AXIS["Y",NORTH]]'
FRACTION = 0.01   # of the curve's RMS, the chord error the docs promise


def esporta(root, folder, *args):
    p = companion(root, ["esporta", *args], folder)
    assert p.returncode == 0, p.stderr
    return p


def adatta(root, orbilla, folder, name):
    p = companion(root, ["adatta", name, "--programma", orbilla], folder)
    assert p.returncode == 0, p.stderr
    return os.path.join(folder, os.path.splitext(name)[0])


@pytest.fixture(scope="module")
def runs(orbilla, root, example_run, tmp_path_factory):
    """Each case's files: the run's JSON and CSV, and its GIS file."""
    top = str(tmp_path_factory.mktemp("gis"))
    far = os.path.join(top, "lontano")
    os.mkdir(far)
    drawing = ezdxf.new("R2000")
    drawing.header["$INSUNITS"] = 4   # millimetres, which EPSG:3003's metres are not
    for curve in dxfcurves(os.path.join(root, "examples", "duecurve.dxf")):
        drawing.modelspace().add_lwpolyline([(x + GAUSS_BOAGA[0], y + GAUSS_BOAGA[1]) for x, y in curve])
    drawing.saveas(os.path.join(far, "lontano.dxf"))
    far_run = adatta(root, orbilla, far, "lontano.dxf")
    with open(os.path.join(top, "griglia.wkt"), "w") as f:
        f.write(SITE_GRID)
    cases = {"3003": (far_run, "gb.gpkg", ["--crs", "EPSG:3003"]),
             "32632": (example_run, "utm.geojson", ["--crs", "epsg:32632"]),
             "wkt": (example_run, "griglia.gpkg", ["--crs", os.path.join(top, "griglia.wkt")]),
             "none": (example_run, "nessuno.gpkg", []),
             "none.geojson": (example_run, "nessuno.geojson", [])}
    out = {}
    for case, (run, name, args) in cases.items():
        told = esporta(root, run, ".", name, *args).stderr
        esporta(root, run, ".", "d.json")
        esporta(root, run, ".", "d.csv")
        with open(os.path.join(run, "d.json")) as f:
            doc = json.load(f)
        with open(os.path.join(run, "d.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        out[case] = (os.path.join(run, name), doc, rows, told)
    return out


def features(path, layer):
    """The features of `layer` (a GeoJSON file's by its `orbilla_layer` property),
    as (fields, geometry as WKT-free coordinate lists)."""
    source = ogr.Open(path)
    if path.endswith(".geojson"):
        found = [f for f in source.GetLayer(0) if f.GetField("orbilla_layer") == layer]
    else:
        found = list(source.GetLayerByName(layer))
    got = []
    for f in found:
        g = f.GetGeometryRef()
        points = g.GetGeometryRef(0).GetPoints() if g.GetGeometryName() == "POLYGON" else g.GetPoints()
        got.append((f.items(), points))
    return got


def test_ogrinfo_names_the_layers(runs):
    p = subprocess.run(["ogrinfo", "-so", runs["3003"][0]], capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    listed = [line for line in p.stdout.splitlines() if line[:1].isdigit()]
    assert listed == ["1: ellissi (Polygon)", "2: centro_fuochi (Point)", "3: punti (Point)"]
    p = subprocess.run(["ogrinfo", "-so", runs["3003"][0], "punti"], capture_output=True, text=True, timeout=120)
    assert "Feature Count: 95" in p.stdout and "suspect: Integer(Boolean)" in p.stdout, p.stdout


@pytest.mark.parametrize("case", ["3003", "32632", "none"])
def test_ellipse_vertices_lie_on_the_fitted_ellipse(runs, case):
    path, doc, _, _ = runs[case]
    s = doc["shared"]
    theta = math.radians(s["rotation_deg_cw"])
    ellipses = features(path, "ellissi")
    assert len(ellipses) == len(doc["curves"])
    for (items, ring), curve in zip(ellipses, doc["curves"]):
        a, b = curve["a"], curve["b"]
        assert ring[0] == ring[-1] and len(ring) == items["vertices"] + 1
        frame = [toframe(s["cx"], s["cy"], theta, x, y) for x, y, *_ in ring]
        assert max(abs((p / a) ** 2 + (q / b) ** 2 - 1) for p, q in frame) < 2e-9
        # Counter-clockwise, as GeoJSON wants an outer ring: a positive shoelace area.
        area = sum(x0 * y1 - x1 * y0 for (x0, y0, *_), (x1, y1, *_) in zip(ring, ring[1:])) / 2
        assert area == pytest.approx(math.pi * a * b, rel=1e-4)


def chord_deviation(ring, cx, cy, theta, a, b):
    """The largest distance between the polygon and the ellipse, both ways:
    points along each edge from the ellipse, and the ellipse's point
    midway in parametric angle between two vertices from their edge."""
    frame = [toframe(cx, cy, theta, x, y) for x, y, *_ in ring]
    worst = 0.0
    for (p0, q0), (p1, q1) in zip(frame, frame[1:]):
        for t in (0.25, 0.5, 0.75):
            worst = max(worst, abs(signeddistance(a, b, p0 + t * (p1 - p0), q0 + t * (q1 - q0))))
        s0, s1 = math.atan2(q0 / b, p0 / a), math.atan2(q1 / b, p1 / a)
        s1 += 2 * math.pi if s1 < s0 else 0.0
        pm, qm = a * math.cos((s0 + s1) / 2), b * math.sin((s0 + s1) / 2)
        ex, ey = p1 - p0, q1 - q0
        u = max(0.0, min(1.0, ((pm - p0) * ex + (qm - q0) * ey) / (ex * ex + ey * ey)))
        worst = max(worst, math.hypot(pm - p0 - u * ex, qm - q0 - u * ey))
    return worst


@pytest.mark.parametrize("case", ["3003", "none"])
def test_chords_stay_within_a_hundredth_of_the_rms(runs, case):
    path, doc, _, _ = runs[case]
    s = doc["shared"]
    for (items, ring), curve in zip(features(path, "ellissi"), doc["curves"]):
        worst = chord_deviation(ring, s["cx"], s["cy"], math.radians(s["rotation_deg_cw"]), curve["a"], curve["b"])
        assert worst <= FRACTION * curve["rms"] and worst <= items["chord_error"]
        # No denser than the bound needs: the bound is reached at the major axis's ends.
        assert worst >= 0.8 * items["chord_error"] and items["chord_error"] >= 0.5 * FRACTION * curve["rms"]


@pytest.mark.parametrize("a, b, rms, count", [
    (50.0, 40.0, 0.045, None),
    (30.0, 50.0, 0.05, None),           # an axis below c: the long side across the focal axis
    (1e3, 8e2, 0.0, MAX_VERTICES),      # an exact fit: the cap, and its chord error told
    (1e300, 9e299, 1e-300, MAX_VERTICES),
    (1.0, 0.9, 10.0, MIN_VERTICES),     # noise beyond the curve's size
], ids=["ellipse", "across", "exact fit", "overflowing ratio", "floor"])
def test_outline_vertex_count_and_its_chord_error(a, b, rms, count):
    shape = outline(7.0, -3.0, 0.3, a, b, rms)
    n = len(shape.vertices) - 1
    assert n == count if count is not None else MIN_VERTICES < n < MAX_VERTICES
    assert math.isfinite(shape.chord_error)
    assert (shape.chord_error <= FRACTION * rms) == (n != MAX_VERTICES)
    if a < 1e100:
        # The largest deviation is at the end of the longer axis, where the ring starts for a > b.
        start = 0 if a > b else n // 4 - 25
        ring = shape.vertices[start:start + 50]
        worst = chord_deviation(ring, 7.0, -3.0, 0.3, a, b)
        # Beyond the bound only by the rounding of the vertices' coordinates.
        rounding = 8 * math.ulp(float(abs(ring).max()))
        assert 0.9 * shape.chord_error <= worst <= shape.chord_error + rounding


def close(got, want, geojson):
    """GDAL's GeoJSON writer shortens a double whose 17 digits end in a run
    of zeros or nines (0.30000000000000004 is written 0.3)."""
    if isinstance(want, float) and geojson:
        return math.isclose(got, want, rel_tol=4.5e-16)
    return got == want


@pytest.mark.parametrize("case", ["3003", "32632", "none", "none.geojson"])
def test_attributes_are_the_jsons_and_the_csvs(runs, case):
    path, doc, rows, _ = runs[case]
    # adatta's run records where its points came from; orbilla's own does not.
    assert (doc["curves"][0]["source"] is not None and "vertex" in rows[0]) == (case == "3003")
    geojson = path.endswith(".geojson")
    errors, s = doc["standard_errors"], doc["shared"]
    for k, ((items, _), curve) in enumerate(zip(features(path, "ellissi"), doc["curves"])):
        derived, source = doc["derived_errors"][k], curve["source"] or {}
        want = {"curve": k + 1, "input": source.get("input"), "layer": source.get("layer"),
                "handle": source.get("handle"), "curve_code": source.get("code"), "a": curve["a"],
                "a_se": errors["a"][k], "b": curve["b"], "b_se": derived["b"],
                "rms": curve["rms"], "points": doc["npt"][k], **curve["classes"], "stray": 0}
        for name in ("eccentricity", "area", "perimeter"):
            want[name], want[f"{name}_se"] = curve[name], derived[name]
        assert all(close(items[key], value, geojson) for key, value in want.items()), (items, want)
    shared = {"c": s["c"], "c_se": errors["c"], "rotation_deg_cw": s["rotation_deg_cw"],
              "rotation_deg_cw_se": errors["rotation_deg_cw"], "rotation_deg_ccw": s["rotation_deg_ccw"],
              "rms": doc["rms"], "curves": len(doc["curves"]), "values_from": doc["values_from"],
              "well_determined": 1, "variance_ratio": None, "variance_verdict": None}
    foci, foci_se = doc["curves"][0]["foci"], doc["derived_errors"][0]["foci"]
    places = {"centre": (s["cx"], s["cy"], errors["cx"], errors["cy"]),
              "focus1": (*foci[0], *foci_se[0]), "focus2": (*foci[1], *foci_se[1])}
    got = features(path, "centro_fuochi")
    assert sorted(items["kind"] for items, _ in got) == sorted(places)
    for items, point in got:
        x, y, x_se, y_se = places[items["kind"]]
        assert close(point[0][0], x, geojson) and close(point[0][1], y, geojson)
        want = {**shared, "x": x, "y": y, "x_se": x_se, "y_se": y_se}
        assert all(close(items[key], value, geojson) for key, value in want.items()), (items, want)
    points = features(path, "punti")
    assert len(points) == len(rows) == sum(doc["npt"])
    for (items, point), row in zip(points, rows):
        want = {"curve": int(row["curve"]), "number": int(row["number"]), "x": float(row["x"]),
                "y": float(row["y"]), "residual": float(row["residual"]), "class": row["class"], "suspect": 0,
                "statistic": None, "stray_curve": 0}
        # Where the point came from, as the CSV's columns (none without the input's record).
        for key in ("input", "layer", "handle", "curve_code", "point", "line", "vertex"):
            text = row.get(key) or None
            want[key] = int(text) if text is not None and key in ("line", "vertex") else text
        assert {key: items[key] for key in want} == want and point[0][:2] == (want["x"], want["y"])


@pytest.mark.parametrize("sigma, verdict", [("0.046", "accepted"), ("0.01", "too_large")])
def test_the_variance_factors_test_is_the_jsons(root, example_run, sigma, verdict):
    esporta(root, example_run, ".", "v.gpkg", "--sigma", sigma)
    esporta(root, example_run, ".", "v.json", "--sigma", sigma)
    with open(os.path.join(example_run, "v.json")) as f:
        test = json.load(f)["variance_test"]
    got = {(items["variance_ratio"], items["variance_verdict"])
           for items, _ in features(os.path.join(example_run, "v.gpkg"), "centro_fuochi")}
    assert got == {(test["ratio"], verdict)}


def test_no_errors_given_leaves_every_error_null(runs):
    """A run that gives no standard errors (not determined) has null errors
    in every layer, the values still there."""
    from orbilla_dxf.writers.gis_layers import run_layers
    _, doc, _, _ = runs["none"]
    undetermined = {**doc, "standard_errors": None, "derived_errors": None}
    ellipses, centre_foci, _ = run_layers(undetermined, [[] for _ in doc["curves"]])
    for f in ellipses.features + centre_foci.features:
        errors = {k: v for k, v in f.values.items() if k.endswith("_se")}
        assert errors and set(errors.values()) == {None}
        assert all(f.values[k] is not None for k in ("rms", "c", "x", "a", "eccentricity") if k in f.values)


@pytest.fixture(scope="module")
def blundered(orbilla, root, tmp_path_factory):
    """examples/sviste.dxf fitted, its run exported: four mis-clicks and a
    frame that is no curve of the family."""
    top = str(tmp_path_factory.mktemp("sviste"))
    shutil.copy(os.path.join(root, "examples", "sviste.dxf"), top)
    run = adatta(root, orbilla, top, "sviste.dxf")
    esporta(root, run, ".", "s.gpkg")
    with open(os.path.join(run, "sviste.json")) as f:
        return os.path.join(run, "s.gpkg"), json.load(f)


def misclicks(root):
    """The (curve, number) of every mis-click examples/make_sviste.py put in."""
    examples = os.path.join(root, "examples")
    if examples not in sys.path:
        sys.path.insert(0, examples)
    from make_sviste import MISCLICKS
    return set(MISCLICKS)


def test_points_carry_the_suspects_and_the_stray_curve(root, blundered):
    path, doc = blundered
    points = [items for items, _ in features(path, "punti")]
    assert {(p["curve"], p["number"]) for p in points if p["suspect"]} == misclicks(root)
    statistics = {(s["curve"], s["number"]): s["statistic"] for s in doc["suspects"]}
    assert {(p["curve"], p["number"]): p["statistic"] for p in points if p["suspect"]} == statistics
    assert all(p["statistic"] is None for p in points if not p["suspect"])
    assert {p["curve"] for p in points if p["stray_curve"]} == {4}
    assert [items["stray"] for items, _ in features(path, "ellissi")] == [0, 0, 0, 1]


def authority(path):
    source = ogr.Open(path)   # kept open while its layer is read: OGR frees the layer with it
    srs = source.GetLayer(0).GetSpatialRef()
    return None if srs is None else (srs.GetAuthorityName(None), srs.GetAuthorityCode(None), srs.Clone())


@pytest.mark.parametrize("case, code", [("3003", "3003"), ("32632", "32632")])
def test_the_epsg_code_is_in_the_file(runs, case, code):
    name, got, srs = authority(runs[case][0])
    assert (name, got) == ("EPSG", code) and srs.IsProjected()


def test_a_wkt_file_is_written_as_it_is(runs):
    _, _, srs = authority(runs["wkt"][0])
    given = osr.SpatialReference()
    given.ImportFromWkt(SITE_GRID)
    assert srs.IsLocal() and srs.IsSame(given) and srs.GetName() == "Griglia del cantiere"


def test_no_system_given_none_written(runs):
    """The GeoPackage's own srs_id for no system (-1, not 0, the undefined
    geographic one); no `crs` member in the GeoJSON, whose readers then take
    it for longitude and latitude, as its warning says."""
    with contextlib.closing(sqlite3.connect(runs["none"][0])) as db:
        assert set(db.execute("SELECT srs_id FROM gpkg_contents")) == {(-1,)}
        assert set(db.execute("SELECT srs_id FROM gpkg_geometry_columns")) == {(-1,)}
    path, _, _, _ = runs["none.geojson"]
    with open(path) as f:
        assert "crs" not in json.load(f)


@pytest.mark.parametrize("code, crs, words", [
    (4, "EPSG:3003", "il disegno e' in millimetri, il sistema EPSG:3003 in metri"),
    (6, "EPSG:3003", None),
    (0, "EPSG:3003", None),                 # a drawing that names no unit
    (2, "EPSG:2225", "il disegno e' in piedi, il sistema EPSG:2225 in piedi US survey"),
    (21, "EPSG:2225", None),
], ids=["mm in metres", "metres", "no unit", "feet in US feet", "US feet"])
def test_a_drawing_unit_other_than_the_systems_is_warned_of(code, crs, words):
    from orbilla_dxf.commands.gis_output import unit_warning
    from orbilla_dxf.readers.crs import read_crs
    told = unit_warning(code, read_crs(crs))
    assert told is None if words is None else told.startswith(words + ": le coordinate sono scritte come sono")


def test_the_run_in_millimetres_is_warned_of(runs):
    assert runs["3003"][3].splitlines() == [
        "Avviso: il disegno e' in millimetri, il sistema EPSG:3003 in metri: le coordinate sono scritte come sono, "
        "senza conversione"]


def test_a_geojson_without_a_system_is_warned_of(root, example_run):
    p = esporta(root, example_run, ".", "avvisato.geojson")
    assert [line for line in p.stderr.splitlines() if "avvisato.geojson" in line] == [
        "Avviso: avvisato.geojson non nomina un sistema di riferimento: un GIS lo legge come longitudine e "
        "latitudine WGS 84; dare --crs, o scrivere un file .gpkg"]
    assert "sistema" not in esporta(root, example_run, ".", "avvisato.gpkg").stderr


@pytest.mark.parametrize("output, args, words", [
    ("x.gpkg", ["--crs", "EPSG:99999"], "EPSG:99999 non e' nel registro EPSG"),
    ("x.geojson", ["--crs", "EPSG:99999"], "EPSG:99999 non e' nel registro EPSG"),
    ("x.gpkg", ["--crs", "EPSG:4326"], "e' un sistema geografico"),
    ("x.gpkg", ["--crs", "3003"], "'3003' non e' un codice EPSG:NNNN ne' un file WKT"),
    ("x.gpkg", ["--crs", "orbilla.txt"], "'orbilla.txt' non contiene un sistema di riferimento in WKT"),
    ("x.geojson", ["--crs", "griglia.wkt"], "non ha un codice EPSG"),
    ("x.json", ["--crs", "EPSG:3003"], "--crs vale solo per un file .gpkg o .geojson"),
], ids=["unknown code", "unknown code, GeoJSON", "geographic", "a bare number", "no WKT", "GeoJSON without code",
        "JSON"])
def test_refused_with_nothing_written(root, example_run, tmp_path, output, args, words):
    folder = tmp_path / "run"
    shutil.copytree(example_run, folder)
    (folder / "griglia.wkt").write_text(SITE_GRID)
    before = sorted(os.listdir(folder))
    p = companion(root, ["esporta", ".", output, *args], folder)
    assert p.returncode == 1 and p.stdout == ""
    lines = p.stderr.splitlines()
    assert len(lines) == 1 and words in lines[0], p.stderr
    assert sorted(os.listdir(folder)) == before
