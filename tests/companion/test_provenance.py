"""Where each point came from, carried from the user's files to every
result of adatta: a surveyor's `Punto;Est;Nord;Quota;Codice` list (point
numbers 101..., curve codes 4 and 9) and a CAD drawing saved as R2018
(LWPOLYLINEs on a chosen layer beside a frame on another) are fitted, and
the CSV, the JSON, sospetti.csv, scartati.csv, the pictures and the page
must give the user's file, its date, the codes, the point numbers, the
layer, the entity handles and the vertices. Each input has one planted
blunder, which must be found again by its number or vertex. A record
that no longer fits its input (edited, or gone as in an older folder)
must give exactly the results of a run without one."""
import csv
import functools
import hashlib
import json
import math
import os
import random
import re
import shutil

import ezdxf
import pytest

from ellipse_model import onellipse
from runs import companion

# Gauss-Boaga-size coordinates: c, centre, rotation (degrees, clockwise).
C, CX, CY, DEGREES = 30.0, 1520120.0, 5030085.0, 25.0
AXES = (50.0, 70.0)
NOISE = 0.01
# 2026-01-01T09:30:15Z, worked by hand: 1767225600 is 2026-01-01 at midnight.
MODIFIED = 1767225600 + 9 * 3600 + 30 * 60 + 15
MODIFIED_TEXT = "2026-01-01T09:30:15Z"

CODES = ("4", "9")
PER_CURVE = 35
BLUNDER_NUMBER = "120"   # curve 4, its 20th point
BLUNDER_OFFSET = 3.0     # 300 times the noise


def family_curve(a, n, rng, *, start=0.3):
    b = math.sqrt(a * a - C * C)
    return [(x + rng.gauss(0, NOISE), y + rng.gauss(0, NOISE))
            for x, y in (onellipse(CX, CY, math.radians(DEGREES), a, b, start + 2 * math.pi * i / n)
                         for i in range(n))]


def survey_rows():
    """(number, code, x, y) of the list, one curve after the other, the
    blunder moved outwards along X."""
    rng = random.Random(34)
    rows, number = [], 101
    for code, a in zip(CODES, AXES):
        for x, y in family_curve(a, PER_CURVE, rng):
            if str(number) == BLUNDER_NUMBER:
                x += BLUNDER_OFFSET
            rows.append((str(number), code, x, y))
            number += 1
    return rows


def decimal_comma(v):
    return f"{v:.3f}".replace(".", ",")


def write_survey(path):
    lines = ["Punto;Est;Nord;Quota;Codice"]
    lines += [f"{n};{decimal_comma(x)};{decimal_comma(y)};112,40;{code}" for n, code, x, y in survey_rows()]
    with open(path, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    os.utime(path, (MODIFIED, MODIFIED))


LAYER = "Ellissi"       # as the drawing writes it; chosen as "ellissi"
BLUNDER_VERTEX = 13     # of the second polyline


def write_drawing(path):
    """An R2018 drawing: the two curves as LWPOLYLINEs on LAYER, a frame on
    another layer; returns each curve's handle and the blunder's X Y."""
    rng = random.Random(35)
    doc = ezdxf.new("R2018")
    doc.layers.add(LAYER)
    doc.layers.add("cornice")
    msp = doc.modelspace()
    msp.add_lwpolyline([(CX - 200, CY - 200), (CX + 200, CY - 200), (CX + 200, CY + 200)],
                       dxfattribs={"layer": "cornice"})
    handles = []
    for k, a in enumerate(AXES):
        pts = family_curve(a, 40, rng)
        if k == 1:
            x, y = pts[BLUNDER_VERTEX - 1]
            pts[BLUNDER_VERTEX - 1] = (x + BLUNDER_OFFSET, y)
        handles.append(msp.add_lwpolyline(pts, dxfattribs={"layer": LAYER}).dxf.handle)
    doc.saveas(path)
    os.utime(path, (MODIFIED, MODIFIED))
    return handles


def adatta(root, cwd, *args):
    p = companion(root, ["adatta", *args], cwd)
    assert p.returncode == 0, p.stderr
    return p


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    return str(tmp_path_factory.mktemp("provenienza"))


@functools.cache
def survey_run(orbilla, root, work, *options):
    """The survey list fitted by adatta with `options`; its folder."""
    folder = os.path.join(work, "lista" + "".join(options).replace("-", ""))
    os.makedirs(folder)
    write_survey(os.path.join(folder, "rilievo.csv"))
    adatta(root, folder, "rilievo.csv", "--curva", "Codice", "--programma", orbilla, *options)
    return os.path.join(folder, "rilievo")


@functools.cache
def drawing_run(orbilla, root, work):
    """The drawing fitted on its curves' layer, every other vertex kept; its folder and the curves' handles."""
    folder = os.path.join(work, "disegno")
    os.makedirs(folder)
    handles = write_drawing(os.path.join(folder, "mio2018.dxf"))
    adatta(root, folder, "mio2018.dxf", "--layer", "ellissi", "--dirada", "2", "--programma", orbilla)
    return os.path.join(folder, "mio2018"), handles


def csv_rows(path, delimiter=","):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter=delimiter))


def read_json(path):
    with open(path) as f:
        return json.load(f)


def test_the_list_s_csv_gives_each_point_s_number_code_line_and_file(orbilla, root, work):
    folder = survey_run(orbilla, root, work)
    rows = csv_rows(os.path.join(folder, "rilievo.csv"))
    want = survey_rows()
    assert [(r["point"], r["curve_code"]) for r in rows] == [(n, code) for n, code, _, _ in want]
    # The header is line 1 of the list, point 101 on line 2.
    assert [r["line"] for r in rows] == [str(k) for k in range(2, 2 + len(want))]
    assert {(r["input"], r["layer"], r["handle"], r["vertex"]) for r in rows} == {("rilievo.csv", "", "", "")}
    # The report's own columns stay in front, as before.
    assert [(r["curve"], r["number"]) for r in rows[:2]] == [("1", "1"), ("1", "2")]


def test_the_list_s_json_names_the_file_its_columns_and_codes(orbilla, root, work):
    doc = read_json(os.path.join(survey_run(orbilla, root, work), "rilievo.json"))
    assert doc["input"] == "curve.dxf"
    assert doc["provenance"] == {"prepared": "curve.dxf", "inputs": [
        {"name": "rilievo.csv", "modified": MODIFIED_TEXT, "kind": "list", "layers": None,
         "columns": {"x": 2, "y": 3, "number": 1, "curve": 5}}]}
    assert [c["source"] for c in doc["curves"]] == [
        {"input": "rilievo.csv", "layer": None, "entity": None, "handle": None, "code": code} for code in CODES]
    found = [(s["curve_code"], s["point"], s["line"]) for s in doc["suspects"]]
    assert found == [("4", BLUNDER_NUMBER, int(BLUNDER_NUMBER) - 99)], doc["suspects"]


def test_the_list_s_suspect_is_found_by_its_number(orbilla, root, work):
    rows = csv_rows(os.path.join(survey_run(orbilla, root, work), "sospetti.csv"))
    assert [(r["curve_code"], r["point"], r["input"]) for r in rows] == [("4", BLUNDER_NUMBER, "rilievo.csv")]


def test_a_point_left_out_is_listed_by_its_number_and_the_next_round_keeps_the_others(orbilla, root, work):
    folder = survey_run(orbilla, root, work, "--scarta")
    rows = csv_rows(os.path.join(folder, "scartati.csv"))
    assert [(r["curve_code"], r["point"], r["round"]) for r in rows] == [("4", BLUNDER_NUMBER, "1")]
    # The last round ran on curve_giro2.dxf: its own record, without the point.
    doc = read_json(os.path.join(folder, "rilievo.json"))
    assert doc["input"] == "curve_giro2.dxf" and doc["provenance"]["inputs"][0]["name"] == "rilievo.csv"
    points = [r["point"] for r in csv_rows(os.path.join(folder, "rilievo.csv"))]
    assert points == [n for n, _, _, _ in survey_rows() if n != BLUNDER_NUMBER]


def test_the_list_s_pictures_name_the_curves_by_their_codes(orbilla, root, work):
    from orbilla_dxf.pictures.drawing_units import UNITLESS
    from orbilla_dxf.pictures.residual_plot import residual_figure
    from orbilla_dxf.pictures.run_values import run_values
    from orbilla_dxf.readers.report import read_report
    folder = survey_run(orbilla, root, work)
    rep = read_report(os.path.join(folder, "orbilla.txt"))
    titles = [ax.get_title() for ax in residual_figure(rep, UNITLESS, folder=folder).axes]
    assert [t.split(":")[0] for t in titles] == [f"curva {code}" for code in CODES]
    values, _ = run_values(os.path.join(folder, "orbilla.dxf"), 2 * PER_CURVE)
    assert values is not None and values.labels == CODES


def page_points(text):
    return json.loads(re.search(r'<script type="application/json" id="dati-punti">(.*?)</script>', text,
                                re.DOTALL)[1].replace("<\\/", "</"))


def test_the_list_s_page_names_the_file_its_date_and_the_points(orbilla, root, work):
    with open(os.path.join(survey_run(orbilla, root, work), "rilievo.html"), encoding="utf-8") as f:
        text = f.read()
    assert "<title>orbilla: rilievo.csv</title>" in text
    assert ("File d'ingresso: <code>rilievo.csv</code> (modificato il 2026-01-01 09:30:15 UTC; numero del punto "
            "colonna 1, X colonna 2, Y colonna 3, curva colonna 5), preparato per orbilla in <code>curve.dxf</code>"
            in text)
    data = page_points(text)
    assert data["curve"] == list(CODES)
    assert data["nomi"] == [n for n, _, _, _ in survey_rows()]


def test_the_drawing_s_csv_gives_each_point_s_layer_handle_and_vertex(orbilla, root, work):
    folder, handles = drawing_run(orbilla, root, work)
    rows = csv_rows(os.path.join(folder, "mio2018.csv"))
    # 40 vertices each, every other one kept: vertices 1, 3, ..., 39.
    want = [(h, str(v)) for h in handles for v in range(1, 41, 2)]
    assert [(r["handle"], r["vertex"]) for r in rows] == want
    assert {(r["input"], r["layer"], r["curve_code"], r["point"], r["line"]) for r in rows} == {
        ("mio2018.dxf", LAYER, "", "", "")}


def test_the_drawing_s_json_and_suspects_give_the_layer_as_written_and_the_handles(orbilla, root, work):
    folder, handles = drawing_run(orbilla, root, work)
    doc = read_json(os.path.join(folder, "mio2018.json"))
    assert doc["provenance"]["inputs"] == [{"name": "mio2018.dxf", "modified": MODIFIED_TEXT, "kind": "drawing",
                                            "layers": [LAYER], "columns": None}]
    assert [c["source"] for c in doc["curves"]] == [
        {"input": "mio2018.dxf", "layer": LAYER, "entity": "LWPOLYLINE", "handle": h, "code": None} for h in handles]
    assert [(s["curve"], s["vertex"]) for s in doc["suspects"]] == [(2, BLUNDER_VERTEX)], doc["suspects"]
    rows = csv_rows(os.path.join(folder, "sospetti.csv"))
    assert [(r["handle"], r["vertex"], r["layer"]) for r in rows] == [(handles[1], str(BLUNDER_VERTEX), LAYER)]


def test_the_drawing_s_page_names_the_file_and_the_layer(orbilla, root, work):
    folder, _ = drawing_run(orbilla, root, work)
    with open(os.path.join(folder, "mio2018.html"), encoding="utf-8") as f:
        text = f.read()
    assert "<title>orbilla: mio2018.dxf</title>" in text
    assert "<code>mio2018.dxf</code> (modificato il 2026-01-01 09:30:15 UTC; layer Ellissi)" in text
    # A drawing's curves and points keep their running numbers in the readout.
    data = page_points(text)
    assert data["curve"] == ["1", "2"] and "nomi" not in data


def esporta(root, folder, output):
    p = companion(root, ["esporta", folder, output], folder)
    assert p.returncode == 0, p.stderr
    return output


@pytest.mark.parametrize("spoil", ["input edited", "record gone"])
def test_a_record_that_no_longer_fits_gives_the_results_of_a_run_without_one(orbilla, root, work, tmp_path, spoil):
    folder = str(tmp_path / "corsa")
    shutil.copytree(survey_run(orbilla, root, work), folder)
    with open(os.path.join(folder, "rilievo.csv"), newline="") as f:
        before = f.read()
    if spoil == "input edited":
        # Past EOF: orbilla and the readers take the same points, the digest differs.
        with open(os.path.join(folder, "curve.dxf"), "ab") as f:
            f.write(b"999\r\nrivisto a mano\r\n")
    else:
        os.remove(os.path.join(folder, "curve.dxf.provenienza.json"))
    text = open(esporta(root, folder, os.path.join(folder, "di_nuovo.csv")), newline="").read()
    head, *rows = text.split("\r\n")
    assert head == "curve,number,x,y,residual,class"
    # Each row is the row written with the record, cut back to the report's columns.
    assert [",".join(r.split(",")[:6]) for r in before.split("\r\n")[1:] if r] == [r for r in rows if r]
    doc = read_json(esporta(root, folder, os.path.join(folder, "di_nuovo.json")))
    assert doc["provenance"] is None and {c["source"] for c in doc["curves"]} == {None}
    assert [(s["point"], s["curve_code"]) for s in doc["suspects"]] == [(None, None)]


def test_prepara_alone_writes_the_record_beside_its_output(root, tmp_path):
    write_survey(str(tmp_path / "rilievo.csv"))
    p = companion(root, ["prepara", "rilievo.csv", "--curva", "5", "punti.dxf"], str(tmp_path))
    assert p.returncode == 0, p.stderr
    assert p.stdout.splitlines()[-1] == "Scritto punti.dxf (provenienza dei punti: punti.dxf.provenienza.json)"
    record = read_json(str(tmp_path / "punti.dxf.provenienza.json"))
    with open(tmp_path / "punti.dxf", "rb") as f:
        assert record["prepared"] == {"name": "punti.dxf", "sha256": hashlib.sha256(f.read()).hexdigest()}
    assert [(c["code"], c["count"], c["numbers"][0]) for c in record["curves"]] == [("4", 35, "101"), ("9", 35, "136")]


def test_a_record_that_cannot_be_written_is_said_and_the_input_stays(root, tmp_path):
    write_survey(str(tmp_path / "rilievo.csv"))
    # A name the system takes, with no room left for the record's suffix.
    name = "p" * (255 - len(".txt")) + ".txt"
    p = companion(root, ["prepara", "rilievo.csv", "--colonne", "2,3", name], str(tmp_path))
    assert p.returncode == 0, p.stderr
    assert p.stdout.splitlines()[-1] == (f"Scritto {name} (provenienza dei punti non scritta: "
                                         f"'{name}.provenienza.json': nome troppo lungo)")
    assert sorted(os.listdir(tmp_path)) == sorted(["rilievo.csv", name])
