"""orbilla-dxf rapporto and the rapporto.pdf adatta writes: read back with
poppler's pdftotext, pdfinfo and pdffonts, tools nobody here wrote.

The numbers expected are those of the run's JSON export read back, in the
page's writing: a value as the JSON writes it, a standard error to three
significant digits. A table's row is looked for whole, its cells in their
order, in the text with every run of white space made one space; a warning,
which the report wraps anywhere, with no white space at all."""
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys

import numpy as np
import pytest

from runs import companion

pytestmark = pytest.mark.skipif(shutil.which("pdftotext") is None,
                                reason="poppler-utils is not installed (tools/setup.sh installs it)")

COMPANION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "companion")
A4 = (595.0, 842.0)


def family_drawing(path, ncurves, points=12):
    """One confocal family of `ncurves` closed curves of `points` points
    each, a little noise on them, in metres ($INSUNITS 6)."""
    import ezdxf
    rng = np.random.default_rng(ncurves)
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 6
    c, cx, cy, theta = 8.0, 100.0, 50.0, math.radians(20.0)
    for k in range(ncurves):
        a = 12.0 + 3.0 * k
        b = math.sqrt(a * a - c * c)
        t = np.linspace(0.0, 2 * math.pi, points, endpoint=False) + 0.1 * k
        p, q = a * np.cos(t), b * np.sin(t)
        x = cx + p * math.cos(theta) + q * math.sin(theta) + rng.normal(0, 0.02, points)
        y = cy - p * math.sin(theta) + q * math.cos(theta) + rng.normal(0, 0.02, points)
        doc.modelspace().add_lwpolyline(list(zip(x, y)), close=True)
    doc.saveas(path)


def survey_list(path):
    """Two curves of a family as a surveyor's list: point number, X, Y and
    the curve's code, in that order."""
    rows = ["Punto,X,Y,Curva"]
    for k, a in enumerate((20.0, 30.0), start=1):
        b = math.sqrt(a * a - 64.0)
        for i in range(24):
            t = 2 * math.pi * i / 24 + 0.05 * k
            wobble = 0.01 * ((i * 7) % 5 - 2)
            rows.append(f"{100 + 24 * (k - 1) + i},{100 + a * math.cos(t) + wobble:.4f},"
                        f"{50 + b * math.sin(t) - wobble:.4f},{k}")
    with open(path, "w") as f:
        f.write("\n".join(rows) + "\n")


def adatta_run(root, orbilla, folder, name, make=None, options=()):
    """adatta on `name` (made by `make`, or copied from the examples) in
    `folder`; the results' folder."""
    if make is None:
        shutil.copy(os.path.join(root, "examples", name), folder)
    else:
        make(os.path.join(folder, name))
    p = companion(root, ["adatta", name, "--programma", orbilla, *options], folder)
    assert p.returncode == 0, p.stderr
    return os.path.join(folder, os.path.splitext(name)[0])


@pytest.fixture(scope="module")
def runs(root, orbilla, tmp_path_factory):
    """adatta's folders: the example with blunders and a foreign frame, a
    family of one curve and one of 30 (orbilla's most), a survey list."""
    out = {"sviste": adatta_run(root, orbilla, str(tmp_path_factory.mktemp("sviste")), "sviste.dxf"),
           "lista": adatta_run(root, orbilla, str(tmp_path_factory.mktemp("lista")), "lista.csv", survey_list,
                               ("--curva", "Curva"))}
    for n in (1, 30):
        out[n] = adatta_run(root, orbilla, str(tmp_path_factory.mktemp(f"curve{n}")), f"curve{n}.dxf",
                            lambda path, n=n: family_drawing(path, n))
    return out


def exported(folder):
    """adatta's JSON export, named after the input as its folder is."""
    with open(os.path.join(folder, os.path.basename(folder) + ".json"), encoding="utf-8") as f:
        return json.load(f)


def pages_text(path):
    """The text of each page, as pdftotext reads it."""
    out = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, check=True).stdout
    return out.split("\f")[:-1]


def flat(text):
    return " ".join(text.split())


def page_sizes(path):
    out = subprocess.run(["pdfinfo", "-f", "1", "-l", "9999", path], capture_output=True, text=True, check=True).stdout
    return [(float(w), float(h)) for w, h in re.findall(r"^Page +\d+ size: +([\d.]+) x ([\d.]+) pts", out, re.M)]


def words(path):
    """Per page, each word with its box (x0, y0, x1, y1) in points."""
    out = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True, check=True).stdout
    pages = []
    for page in out.split("<page ")[1:]:
        pages.append([(float(a), float(b), float(c), float(d), w) for a, b, c, d, w in re.findall(
            r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', page)])
    return pages


def value(v):
    return json.dumps(v)


def error(v):
    return "non determinato" if v is None else f"{v:.3g}"


def shown(v):
    return "-" if v is None else value(v)


def curve_rows(doc):
    """Each curve's row of the family table, from the JSON."""
    errors = (doc["standard_errors"] or {}).get("a") or [None] * len(doc["curves"])
    return [f"{k} {n} {value(c['a'])} {error(err)} {value(c['b'])} {value(c['rms'])} "
            + " ".join(str(c["classes"][name]) for name in ("near", "middle", "far"))
            for k, (c, n, err) in enumerate(zip(doc["curves"], doc["npt"], errors), start=1)]


def table_rows(doc):
    """The rows of the report's tables of the family and of the figures
    derived from it, from the JSON."""
    s, e = doc["shared"], doc["standard_errors"] or {}
    rows = [f"Scarto quadratico medio (SQM) {value(doc['rms'])}",
            f"Distanza centro-fuoco c {value(s['c'])} {error(e.get('c'))}",
            f"Centro X {value(s['cx'])} {error(e.get('cx'))}",
            f"Centro Y {value(s['cy'])} {error(e.get('cy'))}",
            f"Rotazione oraria (orbilla) {value(s['rotation_deg_cw'])} {error(e.get('rotation_deg_cw'))} gradi",
            f"Rotazione antioraria (CAD) {value(s['rotation_deg_ccw'])} {error(e.get('rotation_deg_cw'))} gradi"]
    derived = doc["derived_errors"] or [None] * len(doc["curves"])
    focus_errors = derived[0]["foci"] if derived[0] else [[None, None]] * 2
    for k, ((x, y), (ex, ey)) in enumerate(zip(doc["curves"][0]["foci"], focus_errors), start=1):
        rows.append(f"Fuoco {k} {value(x)} {error(ex)} {value(y)} {error(ey)}")
    for k, (c, err) in enumerate(zip(doc["curves"], derived), start=1):
        for pair in (("b", "eccentricity"), ("area", "perimeter")):
            rows.append(f"{k} " + " ".join(f"{shown(c[name])} {error(None if err is None else err[name])}"
                                           for name in pair))
    return rows + curve_rows(doc)


@pytest.mark.parametrize("run", ["sviste", 1, 30])
def test_every_value_of_the_family_and_derived_tables_is_on_the_pages(runs, run):
    doc = exported(runs[run])
    text = flat(" ".join(pages_text(os.path.join(runs[run], "rapporto.pdf"))))
    missing = [row for row in table_rows(doc) if row not in text]
    assert not missing, missing


def test_the_suspects_and_the_foreign_curve_are_on_the_pages(runs):
    doc = exported(runs["sviste"])
    assert doc["suspects"] and doc["stray_curves"]
    text = flat(" ".join(pages_text(os.path.join(runs["sviste"], "rapporto.pdf"))))
    for s in doc["suspects"]:
        row = " ".join([str(s["curve"]), str(s["number"])] + [value(s[k]) for k in ("x", "y", "residual", "statistic")])
        assert row in text
    bare = "".join(text.split())
    for s in doc["stray_curves"]:
        assert "".join(f"curva {s['curve']}: {s['description']}".split()) in bare


@pytest.mark.parametrize("run", ["sviste", 30])
def test_every_warning_of_the_json_is_on_the_pages(runs, run):
    """The run's one list of warnings, each under the words of its source."""
    doc = exported(runs[run])
    bare = "".join("".join(pages_text(os.path.join(runs[run], "rapporto.pdf"))).split())
    if run == "sviste":
        assert {w["source"] for w in doc["run_warnings"]} >= {"estimate", "check"}
    else:
        assert doc["run_warnings"] == [] and "Nessunavviso." in bare
    heads = {"estimate": "della stima", "orbilla": "di orbilla", "check": "dei controlli",
             "verification": "della verifica", "rounds": "dei giri"}
    for w in doc["run_warnings"]:
        assert "".join(w["text"].split()) in bare, w
        assert "".join(f"Avvisi {heads[w['source']]}:".split()) in bare


def test_the_test_of_the_variance_factor_is_on_the_pages(root, runs, tmp_path):
    """With --sigma, the figures of esporta's test given the same S."""
    shutil.copytree(runs["sviste"], tmp_path / "corsa")
    for args in (["rapporto", "corsa", "r.pdf", "--sigma", "0.8"], ["esporta", "corsa", "e.json", "--sigma", "0.8"]):
        p = companion(root, args, str(tmp_path))
        assert p.returncode == 0, p.stderr
    with open(tmp_path / "e.json", encoding="utf-8") as f:
        test = json.load(f)["variance_test"]
    text = flat(" ".join(pages_text(str(tmp_path / "r.pdf"))))
    rows = [f"T accettata da {value(test['lower'])}", f"T accettata fino a {value(test['upper'])}",
            f"chi quadro con f gradi di liberta' {value(test['statistic'])}",
            f"Rapporto sigma stimato / S {value(test['ratio'])}",
            f"Ridondanza f (punti meno parametri) {value(test['redundancy'])}"]
    rows += [f"{k} {value(s)} {value(h)}" for k, (s, h) in enumerate(zip(test["sigma"], test["sigma_hat"]), start=1)]
    missing = [row for row in rows if row not in text]
    assert not missing, missing
    assert flat(test["verdict_text"].capitalize()) in text


# Warnings as orbilla's standard error could hold them: long enough to wrap,
# with dollar signs a typesetter would take for mathematics, with a name too
# long for a line.
WARNINGS = ["la curva 3 ha " + "molti punti vicini fra loro, " * 12 + "fine",
            "il disegno dichiara $INSUNITS 6 e $EXTMIN fuori dal disegno",
            "il file /" + "cartella" * 30 + "/ingresso.dxf e' lontano"]


def test_every_warning_of_the_run_is_on_the_pages(root, runs, tmp_path):
    folder = str(tmp_path / "corsa")
    shutil.copytree(runs[1], folder)
    # Without adatta's record of the run's warnings, orbilla's are those of avvisi.txt.
    os.remove(os.path.join(folder, "avvisi_corsa.json"))
    with open(os.path.join(folder, "avvisi.txt"), "w", encoding="latin-1") as f:
        f.write("".join(f"Avviso: {w}\n" for w in WARNINGS))
    p = companion(root, ["rapporto", "corsa", "r.pdf"], str(tmp_path))
    assert p.returncode == 0 and p.stderr == "", p.stderr
    assert p.stdout.startswith("r.pdf: rapporto di ")
    bare = "".join("".join(pages_text(str(tmp_path / "r.pdf"))).split())
    for w in WARNINGS:
        assert "".join(w.split()) in bare, w


# the run, the user's file and what was taken from it, worked from the input
USER_FILES = [("sviste", "sviste.dxf", "disegno", "tutti i layer"),
              ("lista", "lista.csv", "lista di punti", "colonne X 2, Y 3, numero 1, curva 4")]


@pytest.mark.parametrize("run, name, kind, taken", USER_FILES, ids=[c[0] for c in USER_FILES])
def test_the_users_file_is_named_with_its_date_and_on_every_page(runs, run, name, kind, taken):
    path = os.path.join(runs[run], "rapporto.pdf")
    pages = [flat(page) for page in pages_text(path)]
    modified = exported(runs[run])["provenance"]["inputs"][0]["modified"]
    assert f"File dell'utente: {name} ({kind}, modificato il {modified}; {taken})" in pages[0]
    assert all(f"orbilla: {name} pagina {i} di {len(pages)}" in page for i, page in enumerate(pages, start=1))


@pytest.mark.parametrize("run", ["sviste", 1, 30])
def test_every_page_is_a4_and_every_font_embedded(runs, run):
    path = os.path.join(runs[run], "rapporto.pdf")
    sizes = page_sizes(path)
    assert sizes and all(size == A4 for size in sizes), sizes
    fonts = subprocess.run(["pdffonts", path], capture_output=True, text=True, check=True).stdout.splitlines()[2:]
    assert fonts
    # name, type (one or two words), encoding, then emb sub uni as yes/no
    embedded = [re.search(r"\s(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+$", line).group(1) for line in fonts]
    assert embedded == ["yes"] * len(fonts), fonts


def test_one_curve_takes_its_text_a_page_of_drawing_and_one_of_residuals(runs):
    """Its text (some 80 lines at 12 pt: the tables of one curve, the
    check, the signature) takes two pages; then the drawing and its one
    residual panel, a page each."""
    pages = pages_text(os.path.join(runs[1], "rapporto.pdf"))
    assert len(pages) == 4
    assert "Famiglia di ellissi" in pages[0] and "Firma" in pages[1]
    assert "Disegno" in pages[2] and "X (m)" in pages[2]
    assert "Scarti della curva 1" in pages[3] and "curva 1: 12 punti" in pages[3]
    assert [f"pagina {i} di 4" in page for i, page in enumerate(pages, start=1)] == [True] * 4


def test_thirty_curves_take_the_pages_their_tables_and_panels_need(runs):
    """Text, the drawing, then whole rows of three panels a page: 10 rows
    of 1.3 in and the bands' legend and labels (1.2 in) do not fit the
    9.9 in below a page's heading, 6 rows do; so two pages of residuals.
    No page is empty, and each curve's row and panel are there once."""
    pages = pages_text(os.path.join(runs[30], "rapporto.pdf"))
    drawing = [i for i, page in enumerate(pages) if "Disegno: punti ed ellissi" in page]
    assert len(drawing) == 1
    residuals = pages[drawing[0] + 1:]
    assert len(residuals) == 2
    assert all("Scarti di ogni curva" in page for page in residuals)
    panels = flat(" ".join(residuals))
    assert [len(re.findall(rf"\bcurva {k}: 12 punti", panels)) for k in range(1, 31)] == [1] * 30
    doc = exported(runs[30])
    text = flat(" ".join(pages[:drawing[0]]))
    assert all(text.count(row) == 1 for row in curve_rows(doc))
    assert all(len(flat(page)) > len(f"orbilla: curve30.dxf pagina {len(pages)} di {len(pages)}") for page in pages)


def overlapping(boxes):
    """Pairs of words whose boxes overlap by more than a hairline."""
    found = []
    for i, (a0, b0, a1, b1, w) in enumerate(boxes):
        for c0, d0, c1, d1, v in boxes[i + 1:]:
            if min(a1, c1) - max(a0, c0) > 0.5 and min(b1, d1) - max(b0, d0) > 0.5:
                found.append((w, v))
    return found


@pytest.mark.parametrize("run", ["sviste", 30])
def test_the_text_stays_on_the_page_and_clear_of_other_text(runs, run):
    path = os.path.join(runs[run], "rapporto.pdf")
    pages = words(path)
    texts = pages_text(path)
    for n, boxes in enumerate(pages, start=1):
        assert boxes, n
        outside = [w for x0, y0, x1, y1, w in boxes if x0 < 0 or y0 < 0 or x1 > A4[0] or y1 > A4[1]]
        assert not outside, (n, outside)
    # The pages of text: those before the drawing, whose layout is the report's own.
    first_picture = next(i for i, t in enumerate(texts) if "Disegno: punti ed ellissi" in t)
    for n, boxes in enumerate(pages[:first_picture], start=1):
        assert not overlapping(boxes), n


# ---- refusals and a run cut short -----------------------------------------------------

REFUSALS = [
    ("no pdf", ["rapporto", "corsa", "r.png"], "'r.png': il rapporto deve finire in .pdf"),
    ("no run", ["rapporto", "vuota", "r.pdf"], "il file 'vuota/orbilla.txt' non esiste"),
    ("no drawing", ["rapporto", "senza_disegno", "r.pdf"], "il file 'senza_disegno/orbilla.dxf' non esiste"),
    ("report cut short", ["rapporto", "tronca", "r.pdf"], "'tronca/orbilla.txt' e' tronco"),
    ("sigma not a number", ["rapporto", "corsa", "r.pdf", "--sigma", "0,5"], "--sigma '0,5': ogni precisione"),
    ("sigmas not one per curve", ["rapporto", "corsa", "r.pdf", "--sigma", "0.1,0.2"],
     "--sigma: 2 precisioni per 1 curva"),
]


@pytest.fixture
def refused(runs, tmp_path):
    """A copy of a run, an empty folder, one without its drawing, one whose
    report stops in the middle of a line."""
    shutil.copytree(runs[1], tmp_path / "corsa")
    for name in ("vuota", "senza_disegno", "tronca"):
        (tmp_path / name).mkdir()
    shutil.copy(tmp_path / "corsa" / "orbilla.txt", tmp_path / "senza_disegno")
    report = (tmp_path / "corsa" / "orbilla.txt").read_bytes()
    (tmp_path / "tronca" / "orbilla.txt").write_bytes(report[:len(report) // 2])
    shutil.copy(tmp_path / "corsa" / "orbilla.dxf", tmp_path / "tronca")
    return tmp_path


def tree(folder):
    return {os.path.relpath(os.path.join(d, f), folder): open(os.path.join(d, f), "rb").read()
            for d, _, files in os.walk(folder) for f in files}


@pytest.mark.parametrize("args, line", [c[1:] for c in REFUSALS], ids=[c[0] for c in REFUSALS])
def test_a_refusal_is_one_line_and_writes_nothing(root, refused, args, line):
    before = tree(refused)
    p = companion(root, args, str(refused))
    assert p.returncode == 1 and p.stdout == ""
    assert p.stderr.startswith(f"orbilla-dxf: errore: {line}") and p.stderr.count("\n") == 1, p.stderr
    assert tree(refused) == before


# A child that stops itself with `signal` while the report's second page is
# being written.
STOP_IN_THE_REPORT = """
import os, signal, sys
sys.path.insert(0, {companion!r})
from matplotlib.backends import backend_pdf
saved, pages = backend_pdf.PdfPages.savefig, []
def savefig(self, *args, **kwargs):
    pages.append(1)
    if len(pages) == 2:
        os.kill(os.getpid(), {signal})
    saved(self, *args, **kwargs)
backend_pdf.PdfPages.savefig = savefig
from orbilla_dxf.commands import cli
sys.exit(cli.main({args!r}))
"""


def stopped(cwd, args, how):
    script = STOP_IN_THE_REPORT.format(companion=COMPANION, signal=int(how), args=args)
    return subprocess.run([sys.executable, "-c", script], cwd=cwd, capture_output=True, text=True, timeout=600)


def test_rapporto_killed_while_writing_leaves_no_file(runs, tmp_path):
    shutil.copytree(runs["sviste"], tmp_path / "corsa")
    before = tree(tmp_path)
    p = stopped(str(tmp_path), ["rapporto", "corsa", "r.pdf"], signal.SIGKILL)
    assert p.returncode == -signal.SIGKILL
    assert tree(tmp_path) == before


def test_adatta_stopped_in_its_report_leaves_the_folder_as_it_was(root, orbilla, runs, tmp_path):
    """The report is made with the other results in the hidden folder:
    stopped there, adatta leaves an earlier run's results as they were."""
    shutil.copy(os.path.join(root, "examples", "sviste.dxf"), tmp_path)
    shutil.copytree(runs["sviste"], tmp_path / "sviste")
    os.remove(tmp_path / "sviste" / "rapporto.pdf")
    before = tree(tmp_path)
    p = stopped(str(tmp_path), ["adatta", "sviste.dxf", "--sovrascrivi", "--programma", orbilla], signal.SIGTERM)
    assert p.returncode == 143 and p.stderr.endswith("orbilla-dxf: interrotto dal segnale SIGTERM\n"), p.stderr
    assert tree(tmp_path) == before
