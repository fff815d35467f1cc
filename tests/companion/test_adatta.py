"""`orbilla-dxf adatta`: from a drawing as a current CAD program saves it
(binary DXF 2013: an LWPOLYLINE and a SPLINE through digitised points of
one family, a frame of lines, a text, a point and a circle beside them) to
orbilla's results in one folder, the family found being the one drawn; its
refusals, which write nothing; a fault of orbilla, whose exit status and
error line it passes on; and how it finds orbilla: named, on the PATH,
beside the installed companion, built in the companion's source tree."""
import json
import math
import os
import re
import shutil
import stat
import subprocess

import ezdxf
import numpy as np
import pytest

from runs import HANG, companion
from program_texts import Report, readlines
from ellipse_model import onellipse
from known_family import familyfaults

# The drawn family: focal distance, centre, rotation (degrees, clockwise,
# so 35 degrees counter-clockwise in CAD), the semi-major axes of the
# polyline and of the spline; Gaussian noise 0.08.
FAMILY = (45.0, -300.0, 1200.0, -35.0)
AXES = (80.0, 120.0)
TOL, ROTTOL = 0.15, 0.3      # several times the spread the noise gives


def drawing(path, seed=19):
    rng = np.random.default_rng(seed)
    c, cx, cy, rot = FAMILY
    th = math.radians(rot)

    def points(a, n, start, span):
        b = math.sqrt(a * a - c * c)
        return [(x + rng.normal(0, 0.08), y + rng.normal(0, 0.08))
                for x, y in (onellipse(cx, cy, th, a, b, start + span * i / n) for i in range(n))]

    doc = ezdxf.new("R2013")
    doc.layers.add("curve", color=5)
    doc.layers.add("telaio", color=8)
    msp = doc.modelspace()
    corners = [(-450, 1050), (-150, 1050), (-150, 1350), (-450, 1350)]
    for a, b in zip(corners, corners[1:] + corners[:1]):
        msp.add_line(a, b, dxfattribs={"layer": "telaio"})
    msp.add_mtext("sezione A", dxfattribs={"layer": "telaio", "insert": (-440, 1340), "char_height": 6})
    msp.add_point((-300, 1200), dxfattribs={"layer": "telaio"})
    # On the curves' layer, but no curve to take without --archi.
    msp.add_circle((-300, 1200), 10, dxfattribs={"layer": "curve"})
    msp.add_lwpolyline(points(AXES[0], 50, 0.0, 2 * math.pi), close=True, dxfattribs={"layer": "curve"})
    msp.add_spline(fit_points=[(x, y, 0.0) for x, y in points(AXES[1], 60, 2.0, 4.0)], dxfattribs={"layer": "curve"})
    doc.saveas(path, fmt="bin")


def adatta(root, cwd, *args, env=None, command=None):
    return subprocess.run((command or [os.path.join(root, "companion", "orbilla-dxf")]) + ["adatta", *args],
                          cwd=cwd, capture_output=True, text=True, timeout=300, env=env)


@pytest.fixture
def survey(scratch):
    path = os.path.join(scratch, "rilievo.dxf")
    drawing(path)
    with open(path, "rb") as f:
        return path, f.read()


def summary(text):
    """The summary's values by label, and the curves' axes."""
    values = {m.group(1).strip(): float(m.group(2))
              for m in re.finditer(r"^([A-Z][^\d\n]*?) +(-?\d+\.\d+)(?:  .*)?$", text, re.M)}
    axes = {int(k): (float(a), float(b))
            for k, a, b in re.findall(r"^Curva +(\d+): semiasse maggiore +(\S+), minore +(\S+)$", text, re.M)}
    return values, axes


def test_a_current_drawing_gives_the_drawn_family(orbilla, root, scratch, survey):
    path, original = survey
    p = adatta(root, scratch, "rilievo.dxf", "--layer", "curve", "--programma", orbilla)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    folder = os.path.join(scratch, "rilievo")
    sendable = ["rilievo.html", "rilievo.json", "rilievo.csv", "rilievo_scarti.png", "rapporto.pdf"]
    assert sorted(os.listdir(folder)) == sorted(["curve.dxf", "curve.dxf.provenienza.json", "stima.coe", "orbilla.txt",
                                                 "orbilla.coe", "orbilla.dxf", "console.txt", "avvisi.txt",
                                                 "avvisi_corsa.json", "rilievo.png", "rilievo_cad.dxf",
                                                 "rilievo_con_ellissi.dxf", *sendable])
    rep = Report(readlines(os.path.join(folder, "orbilla.txt")))
    assert familyfaults(rep, FAMILY, AXES, TOL, ROTTOL) == []
    # orbilla ran on the estimate: the coefficient file names the prepared drawing.
    assert readlines(os.path.join(folder, "stima.coe"))[0] == "curve.dxf"
    assert readlines(os.path.join(folder, "orbilla.coe"))[0] == "curve.dxf"
    with open(os.path.join(folder, "console.txt"), "rb") as f:
        assert b"Scarto" in f.read()
    with open(os.path.join(folder, "rilievo.png"), "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    assert {e.dxf.layer for e in ezdxf.readfile(os.path.join(folder, "rilievo_cad.dxf")).modelspace()} >= {"elisse"}
    values, axes = summary(p.stdout)
    assert abs(values["Scarto quadratico medio"] - rep.sqm) < 1e-6
    assert abs(values["Rotazione in gradi (orbilla)"] - rep.final["Rotazione in gradi"]) < 1e-6
    assert values["Rotazione in gradi (CAD)"] == -values["Rotazione in gradi (orbilla)"]
    assert axes == {k: (pytest.approx(rep.final[("maggiore", k)], abs=1e-6),
                        pytest.approx(rep.final[("minore", k)], abs=1e-6)) for k in (1, 2)}
    assert "Avvisi della stima: nessuno" in p.stdout and "Avvisi di orbilla: nessuno" in p.stdout
    with open(path, "rb") as f:
        assert f.read() == original
    # The summary names what a person reads or sends on.
    assert all(name in p.stdout.splitlines()[-1] for name in sendable), p.stdout


def test_the_sendable_results_are_those_of_esporta_and_mostra(orbilla, root, scratch, survey):
    """adatta's JSON, CSV and residual plot are what esporta and mostra
    --scarti write for the run, and its page holds the run."""
    p = adatta(root, scratch, "rilievo.dxf", "--layer", "curve", "--programma", orbilla)
    assert p.returncode == 0, p.stderr
    folder = os.path.join(scratch, "rilievo")
    for args in (["esporta", "rilievo", "di_nuovo.json", "--avvisi", "rilievo/avvisi.txt"],
                 ["esporta", "rilievo", "di_nuovo.csv"], ["mostra", "rilievo/orbilla.dxf", "di_nuovo.png", "--scarti"]):
        q = companion(root, args, scratch)
        assert q.returncode == 0, q.stderr
    for mine, again in (("rilievo.json", "di_nuovo.json"), ("rilievo.csv", "di_nuovo.csv"),
                        ("rilievo_scarti.png", "di_nuovo.png")):
        with open(os.path.join(folder, mine), "rb") as f, open(os.path.join(scratch, again), "rb") as g:
            assert f.read() == g.read(), mine
    with open(os.path.join(folder, "rilievo.json")) as f:
        doc = json.load(f)
    assert doc["standard_errors"] is not None and doc["well_determined"]
    with open(os.path.join(folder, "rilievo.html"), encoding="utf-8") as f:
        page = f.read()
    assert page.startswith("<!DOCTYPE html>") and f'data-chiave="shared.c">{doc["shared"]["c"]!r}<' in page


def test_orbilla_is_found_on_the_path(orbilla, root, scratch, survey):
    env = dict(os.environ, PATH=os.path.dirname(orbilla))
    p = adatta(root, scratch, "rilievo.dxf", "--layer", "curve", "--cartella", "qui", env=env)
    assert p.returncode == 0, p.stderr
    assert familyfaults(Report(readlines(os.path.join(scratch, "qui", "orbilla.txt"))), FAMILY, AXES, TOL, ROTTOL) == []


def test_the_installed_companion_finds_orbilla_beside_it(orbilla, scratch, survey):
    prefix = os.path.join(scratch, "prefisso")
    p = subprocess.run(["cmake", "--install", os.path.dirname(orbilla), "--prefix", prefix],
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stdout + p.stderr
    # No orbilla on the PATH: only the one installed beside the companion.
    env = dict(os.environ, PATH="/nonexistent")
    p = adatta(None, scratch, "rilievo.dxf", "--layer", "curve", env=env,
               command=[os.path.join(prefix, "bin", "orbilla-dxf")])
    assert p.returncode == 0, p.stderr
    assert os.path.isfile(os.path.join(scratch, "rilievo", "orbilla.txt"))


@pytest.mark.parametrize("built", [True, False], ids=["built", "not built"])
def test_the_companion_of_a_source_tree_finds_the_program_built_there(orbilla, root, scratch, survey, built):
    """After the README's first command build/orbilla is beside the
    companion's folder; with no orbilla on the PATH that is the one run."""
    tree = os.path.join(scratch, "sorgenti")
    shutil.copytree(os.path.join(root, "companion"), os.path.join(tree, "companion"))
    shutil.copy(os.path.join(root, "CMakeLists.txt"), tree)
    if built:
        os.mkdir(os.path.join(tree, "build"))
        shutil.copy(orbilla, os.path.join(tree, "build", "orbilla"))
    env = dict(os.environ, PATH="/nonexistent")
    p = adatta(None, scratch, "rilievo.dxf", "--layer", "curve", env=env,
               command=["/usr/bin/python3", os.path.join(tree, "companion", "orbilla-dxf")])
    if built:
        assert p.returncode == 0, p.stderr
        assert os.path.isfile(os.path.join(scratch, "rilievo", "orbilla.txt"))
    else:
        assert p.returncode == 1 and "ne' in build/ dei sorgenti: indicarlo con --programma" in p.stderr, p.stderr
        assert not os.path.exists(os.path.join(scratch, "rilievo"))


def script(path, body):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def test_a_fault_of_orbilla_gives_its_exit_status_and_error_line(orbilla, root, scratch, survey):
    # orbilla itself, with the drawing it is to read taken away first.
    wrapper = script(os.path.join(scratch, "senzadisegno"), f"rm curve.dxf\nexec {orbilla}\n")
    p = adatta(root, scratch, "rilievo.dxf", "--layer", "curve", "--programma", wrapper)
    assert p.returncode == 2, (p.returncode, p.stderr)
    assert p.stderr == ("orbilla-dxf: errore: orbilla si e' fermato: Errore 2: impossibile aprire il file "
                        "'curve.dxf': file inesistente\n"), p.stderr
    # A fault leaves the folder as it was: here, not there.
    assert not os.path.exists(os.path.join(scratch, "rilievo"))


def test_a_program_that_cannot_be_started_is_named_in_one_line(root, scratch, survey):
    # Executable, but neither a binary of this machine nor a script.
    path = os.path.join(scratch, "nonparte")
    with open(path, "wb") as f:
        f.write(b"\x7fELF\x00junk")
    os.chmod(path, 0o755)
    p = adatta(root, scratch, "rilievo.dxf", "--layer", "curve", "--programma", path)
    # What was taken from the drawing is said at once; no file is said to be written.
    assert p.returncode == 1 and p.stdout.startswith("Curve prese: 2\n") and "Scritto" not in p.stdout, \
        (p.returncode, p.stdout)
    assert re.fullmatch(r"orbilla-dxf: errore: impossibile eseguire '[^\n]*nonparte': non e' un programma che "
                        r"questo sistema sa avviare\n", p.stderr), p.stderr


def test_the_warnings_of_orbilla_are_listed_without_their_prefix(orbilla, root, scratch, survey):
    # orbilla itself, with two warnings and a line of another kind added to
    # its standard error.
    wrapper = script(os.path.join(scratch, "avvisa"),
                     f"{orbilla}\ns=$?\nprintf 'Avviso: primo\\nNota: Avviso: no\\nAvviso: secondo\\n' >&2\nexit $s\n")
    p = adatta(root, scratch, "rilievo.dxf", "--layer", "curve", "--programma", wrapper)
    assert p.returncode == 0, p.stderr
    assert "\nAvvisi di orbilla: 2\n  primo\n  secondo\nAvvisi dei controlli: " in p.stdout, p.stdout


def test_an_existing_folder_is_used_only_when_allowed(orbilla, root, scratch, survey):
    folder = os.path.join(scratch, "rilievo")
    os.mkdir(folder)
    script(os.path.join(folder, "mio.txt"), "")
    p = adatta(root, scratch, "rilievo.dxf", "--layer", "curve", "--programma", orbilla)
    assert p.returncode == 1 and "non e' vuota" in p.stderr and p.stderr.count("\n") == 1, p.stderr
    assert os.listdir(folder) == ["mio.txt"]
    p = adatta(root, scratch, "rilievo.dxf", "--layer", "curve", "--programma", orbilla, "--sovrascrivi")
    assert p.returncode == 0, p.stderr
    assert "mio.txt" in os.listdir(folder) and "orbilla.txt" in os.listdir(folder)


def copy(src, dst):
    with open(src, "rb") as f, open(dst, "wb") as g:
        g.write(f.read())


# arguments after the input, what to make first, the reason in the refusal
REFUSALS = [
    (["--layer", "nessuno"], None, "layer non presenti"),
    (["--layer", "curve", "--programma", "/nonexistent/orbilla"], None, "non e' un programma eseguibile"),
    (["--layer", "curve", "--cartella", "rilievo.dxf"], None, "non e' una cartella"),
    (["--layer", "curve", "--cartella", "dentro", "--sovrascrivi"], "dentro", "e' anche un file d'ingresso"),
]


@pytest.mark.parametrize("args, inside, reason", REFUSALS, ids=[r[2] for r in REFUSALS])
def test_refusals_write_nothing(orbilla, root, scratch, survey, args, inside, reason):
    path, _ = survey
    source = "rilievo.dxf"
    if inside:
        # The input where adatta would write its prepared drawing.
        os.mkdir(os.path.join(scratch, inside))
        source = os.path.join(inside, "curve.dxf")
        copy(path, os.path.join(scratch, source))
    before = {name: os.listdir(os.path.join(scratch, name)) if os.path.isdir(os.path.join(scratch, name)) else None
              for name in os.listdir(scratch)}
    env = dict(os.environ, PATH=os.path.dirname(orbilla))
    p = adatta(root, scratch, source, *args, env=env)
    assert p.returncode == 1 and p.stdout == "", (p.returncode, p.stdout)
    assert re.fullmatch(r"orbilla-dxf: errore: [^\n]*\n", p.stderr) and reason in p.stderr, p.stderr
    after = {name: os.listdir(os.path.join(scratch, name)) if os.path.isdir(os.path.join(scratch, name)) else None
             for name in os.listdir(scratch)}
    assert after == before


@pytest.mark.parametrize("existing", [False, True], ids=["new folder", "empty folder"])
def test_a_refused_estimate_leaves_the_folder_as_it_was(orbilla, root, scratch, survey, existing):
    """Thinned to 3 points a curve, the drawing is prepared but gives no
    estimate: the prepared drawing must not stay behind."""
    folder = os.path.join(scratch, "vuota")
    if existing:
        os.mkdir(folder)
    p = adatta(root, scratch, "rilievo.dxf", "--layer", "curve", "--dirada", "20", "--cartella", "vuota",
               "--programma", orbilla)
    assert p.returncode == 1 and "almeno 5 punti" in p.stderr and p.stderr.count("\n") == 1, p.stderr
    assert (os.listdir(folder) == []) if existing else not os.path.exists(folder)


def test_without_orbilla_anywhere_it_says_how_to_name_it(root, scratch, survey):
    # A copy of the companion alone: no source tree around it whose build
    # it would take, no orbilla installed beside it or on the PATH.
    alone = os.path.join(scratch, "solo")
    shutil.copytree(os.path.join(root, "companion"), alone)
    p = adatta(None, scratch, "rilievo.dxf", "--layer", "curve", env=dict(os.environ, PATH="/nonexistent"),
               command=["/usr/bin/python3", os.path.join(alone, "orbilla-dxf")])
    assert p.returncode == 1 and "--programma" in p.stderr, p.stderr
    assert not os.path.exists(os.path.join(scratch, "rilievo"))


def test_help_names_the_options_of_prepara(root, scratch):
    p = companion(root, ["adatta", "--help"], scratch)
    assert p.returncode == 0
    for option in ("--layer", "--blocchi", "--archi", "--punti", "--passo", "--dirada", "--colonne",
                   "--cartella", "--sovrascrivi", "--programma"):
        assert option in p.stdout, option


@pytest.fixture
def deep_folder(scratch):
    """The working folder of the test, for its duration, nested so deep that
    its path from the root passes the system's limit (4096 bytes), as
    orbilla works in one: reached step by step, which is the only way."""
    start = os.getcwd()
    os.chdir(scratch)
    try:
        while len(os.getcwd()) <= 4096 + 200:
            os.mkdir("p" * 200)
            os.chdir("p" * 200)
        yield
    finally:
        os.chdir(start)


@pytest.mark.parametrize("named", ["absolute", "relative"])
def test_a_working_folder_deeper_than_the_system_opens_whole(orbilla, root, deep_folder, named):
    shutil.copy(os.path.join(root, "examples", "duecurve.dxf"), ".")
    program = orbilla
    if named == "relative":
        # Named from the working folder, whose absolute form is too long to start.
        os.symlink(os.path.abspath(orbilla), "orbilla")
        program = "orbilla"
    # Python itself fails to start here with a relative PYTHONPATH, as a test run may have.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    p = subprocess.run([os.path.join(os.path.abspath(root), "companion", "orbilla-dxf"), "adatta", "duecurve.dxf",
                        "--programma", program], capture_output=True, text=True, timeout=HANG, env=env)
    assert p.returncode == 0, p.stderr
    assert sorted(os.listdir("duecurve")) == sorted(
        ["curve.dxf", "curve.dxf.provenienza.json", "stima.coe", "orbilla.txt", "orbilla.coe", "orbilla.dxf",
         "console.txt", "avvisi.txt", "avvisi_corsa.json", "duecurve.png", "duecurve_cad.dxf",
         "duecurve_con_ellissi.dxf", "duecurve.html", "duecurve.json", "duecurve.csv", "duecurve_scarti.png",
         "rapporto.pdf"])
    assert Report(readlines(os.path.join("duecurve", "orbilla.txt"))).sqm < 0.1
