"""The Debian package: cpack -G DEB builds it from the build folder,
lintian finds no error in it, it declares what the companion needs, and
unpacked into a temporary root (dpkg-deb -x) its program runs a shipped
example and its companion prepares an input, estimates the example's
starting values, shows and exports the result (so that a module left out of
the package fails here), the manual pages render, and nothing is written
into the unpacked tree.

The program under test (--orbilla) must sit in its build folder. The package
is built and unpacked once for the file; every check is a test of its own."""
import functools
import glob
import json
import os
import shutil
import subprocess

import pytest

from runs import answerfile, companion, run
from program_texts import Report, readlines

CONTENTS = ["usr/bin/orbilla", "usr/bin/orbilla-dxf", "usr/share/man/man1/orbilla.1.gz",
            "usr/share/man/man1/orbilla-dxf.1.gz", "usr/share/doc/orbilla/copyright",
            "usr/share/doc/orbilla/changelog.gz", "usr/share/doc/orbilla/examples/duecurve.dxf",
            "usr/share/doc/orbilla/examples/duecurve.risposte", "usr/share/orbilla/orbilla_dxf/commands/cli.py"]


# The unpacked companion's runs, in the user's folder.
COMMANDS = [("mostra", "orbilla.dxf", "orbilla.png"), ("mostra", "orbilla.dxf", "completo.dxf"),
            ("prepara", "punti.csv", "punti.txt"), ("stima", "../examples/duecurve.dxf", "stima.coe"),
            ("esporta", ".", "risultati.json")]
# The family examples/duecurve.dxf is drawn from (examples/make_examples.py):
# focal distance, centre X and Y, rotation (degrees clockwise), semi-major
# axes; its noise (0.05) leaves a fit well within TOL of it.
FAMIGLIA = (30.0, 120.0, 85.0, 25.0, 50.0, 70.0)
TOL = 0.1


def tree(root):
    return sorted(os.path.relpath(os.path.join(d, n), root) for d, dirs, files in os.walk(root) for n in dirs + files)


@pytest.fixture(scope="module")
def top(tmp_path_factory):
    return str(tmp_path_factory.mktemp("pacchetto"))


@pytest.fixture(scope="module")
def deb(orbilla, top):
    """The package cpack builds from the build folder of the program."""
    build = os.path.dirname(orbilla)
    out = os.path.join(top, "deb")
    p = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                       cwd=build, capture_output=True, text=True, timeout=600)
    debs = glob.glob(os.path.join(out, "*.deb"))
    assert p.returncode == 0 and len(debs) == 1, f"cpack: {p.stdout[-800:]}{p.stderr[-800:]}"
    return debs[0]


@pytest.fixture(scope="module")
def unpacked(deb, top):
    """The package unpacked into a temporary root, and its tree as it came."""
    folder = os.path.join(top, "root")
    p = subprocess.run(["dpkg-deb", "-x", deb, folder], capture_output=True, text=True)
    assert p.returncode == 0, f"dpkg-deb -x: {p.stderr}"
    return folder, tree(folder)


@pytest.fixture(scope="module")
def work(root, top, unpacked):
    """A user's folder: the shipped examples copied, and the run folder
    beside them, where the unpacked program ran the two-curve example and
    a list for the companion to prepare waits."""
    home = os.path.join(top, "utente")
    shutil.copytree(os.path.join(unpacked[0], "usr/share/doc/orbilla/examples"), os.path.join(home, "examples"))
    folder = os.path.join(home, "run")
    os.mkdir(folder)
    r = run(os.path.join(unpacked[0], "usr/bin/orbilla"), folder, answerfile(root, "duecurve.risposte"))
    with open(os.path.join(folder, "punti.csv"), "w") as f:
        f.write("x;y\n" + "".join(f"{120 + 6 * k},5;{85 - k},25\n" for k in range(10)))
    return folder, r


@functools.cache
def helper(root, unpacked, folder, *args):
    """The unpacked companion run with `args` in `folder`."""
    return companion(root, list(args), folder, command=[os.path.join(unpacked, "usr/bin/orbilla-dxf")])


def test_lintian_finds_no_error(deb):
    p = subprocess.run(["lintian", "--fail-on", "error", deb], capture_output=True, text=True, timeout=600)
    errors = [ln for ln in p.stdout.splitlines() if ln.startswith("E:")]
    assert p.returncode == 0 and not errors, f"status {p.returncode}, {errors or p.stderr[-500:]}"


@pytest.mark.parametrize("need", ["python3", "python3-ezdxf", "python3-matplotlib", "python3-numpy", "python3-scipy",
                                  "libc6"])
def test_package_depends_on(deb, need):
    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True).stdout
    assert need in {d.strip().split()[0] for d in depends.split(",") if d.strip()}, depends.strip()


def test_package_recommends_gdal_for_the_gis_files(deb):
    recommends = subprocess.run(["dpkg-deb", "-f", deb, "Recommends"], capture_output=True, text=True).stdout
    assert recommends.strip() == "python3-gdal"


@pytest.mark.parametrize("path", CONTENTS)
def test_package_holds(unpacked, path):
    assert os.path.isfile(os.path.join(unpacked[0], path))


@pytest.mark.parametrize("page", ["orbilla.1.gz", "orbilla-dxf.1.gz"])
def test_manual_page_renders(unpacked, page):
    p = subprocess.run(["man", "--warnings", "-l", os.path.join(unpacked[0], "usr/share/man/man1", page)],
                       capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
    assert p.returncode == 0 and p.stderr == "" and "EXIT STATUS" in p.stdout, p.stderr


def test_unpacked_program_runs_the_example(work):
    r = work[1]
    assert r.rc == 0, r.errtext


def test_unpacked_program_fits_the_example(work):
    folder, r = work
    assert r.rc == 0, r.errtext
    rep = Report(readlines(os.path.join(folder, "orbilla.txt")))
    assert abs(rep.final["Distanza fuoco centro"] - 30) < 0.05, rep.final


def test_unpacked_companion_draws_the_picture(root, unpacked, work):
    p = helper(root, unpacked[0], work[0], *COMMANDS[0])
    assert p.returncode == 0 and os.path.getsize(os.path.join(work[0], "orbilla.png")) > 1000, p.stdout + p.stderr


def test_unpacked_companion_completes_the_drawing(root, unpacked, work):
    p = helper(root, unpacked[0], work[0], *COMMANDS[1])
    # 95 points, 2 axes, 2 x 2 construction lines and one ELLIPSE a curve
    assert p.returncode == 0 and "103 entita'" in p.stdout, p.stderr


def test_unpacked_companion_prepares_a_list(root, unpacked, work):
    p = helper(root, unpacked[0], work[0], *COMMANDS[2])
    assert p.returncode == 0, p.stdout + p.stderr
    assert readlines(os.path.join(work[0], "punti.txt"))[:2] == ["10 punti da punti.csv", "120.5 85.25"]


def test_unpacked_companion_estimates_the_starting_values(root, unpacked, work):
    p = helper(root, unpacked[0], work[0], *COMMANDS[3])
    assert p.returncode == 0, p.stdout + p.stderr
    lines = readlines(os.path.join(work[0], "stima.coe"))
    assert lines[:2] == ["../examples/duecurve.dxf", "6"], lines
    values = [float(v) for v in lines[2:]]
    assert len(values) == len(FAMIGLIA) and all(abs(v - t) <= TOL for v, t in zip(values, FAMIGLIA)), values


def test_unpacked_companion_exports_the_run_with_standard_errors(root, unpacked, work):
    p = helper(root, unpacked[0], work[0], *COMMANDS[4])
    assert p.returncode == 0, p.stdout + p.stderr
    with open(os.path.join(work[0], "risultati.json")) as f:
        doc = json.load(f)
    shared = doc["shared"]
    fitted = (shared["c"], shared["cx"], shared["cy"], shared["rotation_deg_cw"], *(k["a"] for k in doc["curves"]))
    assert all(abs(v - t) <= TOL for v, t in zip(fitted, FAMIGLIA)) and len(fitted) == len(FAMIGLIA), fitted
    # The points from the example drawing the report names, the errors of a well determined fit.
    assert doc["points_from"] == "input" and doc["well_determined"] is True, doc["points_from"]
    assert all(0 < e < TOL for e in (*doc["standard_errors"]["a"], doc["standard_errors"]["c"])), doc["standard_errors"]


def test_running_the_unpacked_commands_writes_nothing_into_their_tree(root, unpacked, work):
    # The companion's runs of the tests above, made here if they have not run
    # yet (they are cached), so that the order of the tests does not matter.
    for args in COMMANDS:
        helper(root, unpacked[0], work[0], *args)
    folder, before = unpacked
    assert tree(folder) == before, sorted(set(tree(folder)) - set(before))
