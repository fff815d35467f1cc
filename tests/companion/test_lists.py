"""orbilla-dxf prepara reads point lists as digitiser tools export them
(CSV or text, comma, semicolon, tab or blank separated, with or without a
header line, decimal comma where the separator allows it) and writes
orbilla's plain list (.txt) or, for several files, one drawing with a curve
per file; orbilla then recovers the family the points were drawn from.
Survey exports name their columns east and north in any order and beside a
point column: X is east and Y north whatever the order, and prepara says
which columns it took, with their ranges, so that a list taken the other
way round shows; a curve-number column (--curva) makes one list several
curves.

The points are written with 4 decimals, as such tools do: the output must
hold exactly those values, in order. Each list is prepared and fitted once
(cached); every check is a test of its own."""
import functools
import os
import random

import ezdxf
import pytest

from runs import companion
from program_texts import readlines
from ellipse_model import ellipse
from example_inputs import dxfcurves
from known_family import familyfaults, fitfamily

FAMILY = (30.0, 120.0, 85.0, 25.0)
NOISE = 0.02
TOL, ROTTOL = 0.1, 0.5      # one arc of one curve pins the family less than several curves


def comma(v):
    return f"{v:.4f}".replace(".", ",")


def point(v):
    return f"{v:.4f}"


# name, header line (None: none), row format from the X and Y texts,
# number writer, line end
FORMATS = [
    ("virgola", "x,y", lambda x, y: f"{x},{y}", point, "\n"),
    ("puntoevirgola", "X;Y", lambda x, y: f"{x};{y}", comma, "\r\n"),
    ("tab", None, lambda x, y: f"{x}\t{y}", comma, "\n"),
    ("tabcolonne", "n\tz\tx\ty", lambda x, y: f"7\t0.5\t{x}\t{y}", point, "\n"),
    ("spazi", "# punti digitalizzati", lambda x, y: f"  {x}   {y}  ", comma, "\r\n"),
    ("virgolette", '"X","Y"', lambda x, y: f'"{x}","{y}"', comma, "\n"),
    ("puntoevirgolaz", "x;y;z", lambda x, y: f"{x};{y};12.5", point, "\n"),
    # Survey software: north before east, a point number or code first.
    ("nordest", "Punto;Nord;Est;Quota", lambda x, y: f"P7;{y};{x};101,25", comma, "\r\n"),
    ("northingeasting", "Name,Northing,Easting,Height", lambda x, y: f"12,{y},{x},0.0", point, "\n"),
    ("eastingnorthing", "PtID\tEasting\tNorthing", lambda x, y: f"3\t{x}\t{y}", point, "\n"),
    ("ne", "N E", lambda x, y: f"{y} {x}", point, "\n"),
    ("estnordunita", '"Est (m)";"Nord (m)"', lambda x, y: f"{x};{y}", comma, "\n"),
]
# How prepara says it took each list's columns.
TAKEN = {
    "virgola": "X = colonna x (1), Y = colonna y (2)",
    "tab": "senza intestazione: X = colonna 1, Y = colonna 2",
    "spazi": "senza intestazione: X = colonna 1, Y = colonna 2",
    "nordest": "numero del punto = colonna Punto (1), X = colonna Est (3), Y = colonna Nord (2)",
    "northingeasting": "numero del punto = colonna Name (1), X = colonna Easting (3), Y = colonna Northing (2)",
    "ne": "X = colonna E (2), Y = colonna N (1)",
    "estnordunita": "X = colonna Est (m) (1), Y = colonna Nord (m) (2)",
}
NAMES = [f[0] for f in FORMATS]
# The semi-major axes of the three lists that make one drawing.
AXES = [45.0, 60.0, 75.0]

# The points, drawn in a fixed order from one generator: one arc per format,
# then the three lists of the drawing, one separator each.
_rng = random.Random(5150)
ARCS = {name: ellipse(FAMILY, 60.0, 40, _rng, NOISE, start=-1.0, span=4.5) for name in NAMES}
THREE = [ellipse(FAMILY, a, 30, _rng, 0.05) for a in AXES]


def writelist(path, pts, header, row, number, end):
    lines = ([header] if header is not None else []) + [row(number(x), number(y)) for x, y in pts]
    with open(path, "w", newline="") as f:
        f.write("".join(line + end for line in lines))
    return [(float(point(x)), float(point(y))) for x, y in pts]


def plainlist(path):
    """orbilla's plain list read back: the count first, then X Y pairs."""
    lines = readlines(path)
    count = int(lines[0].split()[0])
    return count, [tuple(float(v) for v in line.split()[:2]) for line in lines[1:]]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return str(tmp_path_factory.mktemp("liste"))


@functools.cache
def prepared(root, folder, name):
    """The list of format `name` written and prepared: the points as
    written and the companion's process."""
    _, header, row, number, end = FORMATS[NAMES.index(name)]
    want = writelist(os.path.join(folder, name + ".csv"), ARCS[name], header, row, number, end)
    return want, companion(root, ["prepara", name + ".csv", name + ".txt"], folder)


@functools.cache
def fitted(orbilla, root, folder, name):
    """orbilla's run on a prepared input: (exit status, standard error, Report)."""
    if name == "tre.dxf":
        assert threeprepared(root, folder)[1].returncode == 0
        return fitfamily(orbilla, folder, name, FAMILY, AXES)
    assert prepared(root, folder, name)[1].returncode == 0
    return fitfamily(orbilla, folder, name + ".txt", FAMILY, [60.0])


@functools.cache
def threeprepared(root, folder):
    """The three lists written and prepared into one drawing."""
    names, wants = [], []
    for a, pts, (_, header, row, number, end) in zip(AXES, THREE, FORMATS):
        names.append(f"curva{int(a)}.csv")
        wants.append(writelist(os.path.join(folder, names[-1]), pts, header, row, number, end))
    return wants, companion(root, ["prepara", *names, "tre.dxf"], folder)


@pytest.mark.parametrize("name", NAMES)
def test_prepara_takes_the_list(root, folder, name):
    p = prepared(root, folder, name)[1]
    assert p.returncode == 0, p.stderr


@pytest.mark.parametrize("name", NAMES)
def test_prepara_summary_counts_the_points(root, folder, name):
    p = prepared(root, folder, name)[1]
    assert "40 punti" in p.stdout, p.stdout


@pytest.mark.parametrize("name", NAMES)
def test_plain_list_holds_the_points_written(root, folder, name):
    want, p = prepared(root, folder, name)
    assert p.returncode == 0, p.stderr
    count, got = plainlist(os.path.join(folder, name + ".txt"))
    assert count == 40 and got == want, f"list holds {count} points, {got[:2]}... against {want[:2]}..."


@pytest.mark.parametrize("name", NAMES + ["tre.dxf"])
def test_orbilla_runs_on_the_prepared_input(orbilla, root, folder, name):
    rc, err, _ = fitted(orbilla, root, folder, name)
    assert rc == 0, err


@pytest.mark.parametrize("name", NAMES + ["tre.dxf"])
def test_orbilla_recovers_the_family(orbilla, root, folder, name):
    rc, err, rep = fitted(orbilla, root, folder, name)
    assert rc == 0, err
    assert familyfaults(rep, FAMILY, AXES if name == "tre.dxf" else [60.0], TOL, ROTTOL) == []


def test_three_lists_make_one_drawing(root, folder):
    p = threeprepared(root, folder)[1]
    assert p.returncode == 0, p.stderr


def test_the_drawings_curves_are_the_three_files_in_order(root, folder):
    wants, p = threeprepared(root, folder)
    assert p.returncode == 0, p.stderr
    back = ezdxf.readfile(os.path.join(folder, "tre.dxf")).modelspace().query("POLYLINE")
    assert [[(v.dxf.location.x, v.dxf.location.y) for v in pl.vertices] for pl in back] == wants


@pytest.mark.parametrize("name", TAKEN)
def test_prepara_says_which_columns_it_took_and_their_ranges(root, folder, name):
    want, p = prepared(root, folder, name)
    xs, ys = [x for x, _ in want], [y for _, y in want]
    line = (f"Liste di punti: {name}.csv: {TAKEN[name]}; X da {min(xs):.12g} a {max(xs):.12g}, "
            f"Y da {min(ys):.12g} a {max(ys):.12g}")
    assert line in p.stdout.splitlines(), p.stdout


def test_a_list_without_header_taken_the_other_way_round_shows_in_its_ranges(root, tmp_path):
    """North first, no header: nothing can tell, so the columns are taken
    as written, and the summary's X range is that of the northings."""
    points = [(1520000.0 + x, 5030000.0 + y) for x, y in ARCS["virgola"]]
    with open(tmp_path / "rilievo.csv", "w") as f:
        f.write("".join(f"{n:.3f};{e:.3f}\n" for e, n in points))
    p = companion(root, ["prepara", "rilievo.csv", "rilievo.txt"], str(tmp_path))
    assert p.returncode == 0, p.stderr
    norths = [round(n, 3) for _, n in points]
    assert (f"rilievo.csv: senza intestazione: X = colonna 1, Y = colonna 2; X da {min(norths):.12g} "
            f"a {max(norths):.12g}") in p.stdout, p.stdout
    # The same list with its header is read the right way round.
    with open(tmp_path / "rilievo.csv", "w") as f:
        f.write("Nord;Est\n" + "".join(f"{n:.3f};{e:.3f}\n" for e, n in points))
    p = companion(root, ["prepara", "rilievo.csv", "rilievo.txt", "--sovrascrivi"], str(tmp_path))
    assert p.returncode == 0, p.stderr
    assert plainlist(str(tmp_path / "rilievo.txt"))[1] == [(round(e, 3), round(n, 3)) for e, n in points]


def curves_list(path, header, column_of):
    """The three curves of THREE in one list, their points interleaved,
    each row with its curve's number in the column `column_of` gives."""
    rows = [(k, pt) for j in range(30) for k, pts in enumerate(THREE, start=1) for pt in pts[j:j + 1]]
    with open(path, "w") as f:
        f.write(header + "\n" + "".join(column_of(k, point(x), point(y)) + "\n" for k, (x, y) in rows))
    return [[(float(point(x)), float(point(y))) for x, y in pts] for pts in THREE]


@pytest.mark.parametrize("option", ["Curva", "curva", "1"])
def test_a_curve_column_makes_one_list_several_curves(root, tmp_path, option):
    want = curves_list(tmp_path / "curve.csv", "Curva;Est;Nord", lambda k, x, y: f"{k};{x};{y}")
    p = companion(root, ["prepara", "curve.csv", "curve.dxf", "--curva", option], str(tmp_path))
    assert p.returncode == 0, p.stderr
    assert dxfcurves(str(tmp_path / "curve.dxf")) == want
    assert "  curva  2: curve.csv: curva 2, 30 punti" in p.stdout, p.stdout


@pytest.mark.parametrize("option, words", [
    ("Codice", "--curva Codice: 'curve.csv' non ha una colonna con questo nome (Curva, Est, Nord)"),
    ("2", "--curva 2: in 'curve.csv' e' la colonna di X"),
    ("0", "--curva 0: le colonne si contano da 1"),
    ("5", "'curve.csv', riga 2: manca il numero di curva (colonna 5)"),
])
def test_a_curve_column_that_is_not_there_is_refused(root, tmp_path, option, words):
    curves_list(tmp_path / "curve.csv", "Curva;Est;Nord", lambda k, x, y: f"{k};{x};{y}")
    p = companion(root, ["prepara", "curve.csv", "curve.dxf", "--curva", option], str(tmp_path))
    assert p.returncode == 1 and p.stderr == f"orbilla-dxf: errore: {words}\n", p.stderr
    assert not os.path.exists(tmp_path / "curve.dxf")
