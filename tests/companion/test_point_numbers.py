"""Survey lists as surveyors write them: a first column of point numbers
(101, 102, ...) before east and north, with or without a header, any
separator, decimal commas, a height and a code column after them. prepara
must take east and north as X and Y and say in one line which column is
the number, which X and which Y; where a first column of rising integers
could be X as well it must refuse, naming the columns it saw and the
--colonne of each reading, and write nothing; lists of X and Y alone keep
the reading they had."""
import math
import os

import pytest

from program_texts import readlines
from runs import companion

# An arc of twelve points at Gauss-Boaga-size coordinates, in millimetres.
POINTS = [(round(1520000.0 + 60 * math.cos(0.25 * i), 3), round(5030000.0 + 45 * math.sin(0.25 * i), 3))
          for i in range(12)]


def comma(v):
    return f"{v:.3f}".replace(".", ",")


def dot(v):
    return f"{v:.3f}"


def numbered(sep, number, *, first=101, step=1, header=None, after=()):
    """A list of POINTS numbered from `first` by `step`, east then north
    written by `number`, the fields `after` them, joined by `sep`."""
    lines = [] if header is None else [header]
    lines += [sep.join([str(first + step * i), number(x), number(y), *after]) for i, (x, y) in enumerate(POINTS)]
    return "".join(line + "\r\n" for line in lines)


NUMBER_FIRST = "numero del punto = colonna 1, X = colonna 2, Y = colonna 3"
# name, the list's text, extra options, how prepara says it took the columns
TAKEN = [
    ("senza intestazione ;", numbered(";", comma), [], f"senza intestazione: {NUMBER_FIRST}"),
    ("senza intestazione tab, quota", numbered("\t", comma, after=["112,40"]), [],
     f"senza intestazione: {NUMBER_FIRST}"),
    ("senza intestazione spazi, quota e codice", numbered(" ", dot, after=["112.40", "4"]), [],
     f"senza intestazione: {NUMBER_FIRST}"),
    ("senza intestazione virgola", numbered(",", dot, first=1), [], f"senza intestazione: {NUMBER_FIRST}"),
    ("numerati a decine", numbered(";", comma, first=1000, step=10), [], f"senza intestazione: {NUMBER_FIRST}"),
    ("intestazione Punto;Est;Nord;Quota", numbered(";", comma, header="Punto;Est;Nord;Quota", after=["112,40"]), [],
     "numero del punto = colonna Punto (1), X = colonna Est (2), Y = colonna Nord (3)"),
    ("intestazione senza X e Y", numbered("\t", comma, header="Nr\tC1\tC2"), [],
     "intestazione senza nomi di X e Y: numero del punto = colonna Nr (1), X = colonna 2, Y = colonna 3"),
    ("--colonne", numbered(";", comma, first=1000, step=100), ["--colonne", "2,3"],
     f"{NUMBER_FIRST} (--colonne)"),
]


@pytest.mark.parametrize("name, text, options, words", TAKEN, ids=[t[0] for t in TAKEN])
def test_a_first_column_of_point_numbers_is_said_and_passed_over(root, tmp_path, name, text, options, words):
    (tmp_path / "rilievo.csv").write_text(text, newline="")
    p = companion(root, ["prepara", "rilievo.csv", "rilievo.txt", *options], str(tmp_path))
    assert p.returncode == 0, p.stderr
    xs, ys = [x for x, _ in POINTS], [y for _, y in POINTS]
    assert (f"Liste di punti: rilievo.csv: {words}; X da {min(xs):.12g} a {max(xs):.12g}, "
            f"Y da {min(ys):.12g} a {max(ys):.12g}") in p.stdout.splitlines(), p.stdout
    got = [tuple(float(v) for v in line.split()) for line in readlines(str(tmp_path / "rilievo.txt"))[1:]]
    assert got == POINTS


def seen(first, last, number=float):
    """The columns as the refusal lists them: each by its range."""
    xs, ys = [number(x) for x, _ in POINTS], [number(y) for _, y in POINTS]
    return (f"colonne: 1 da {first} a {last}, 2 da {min(xs):.12g} a {max(xs):.12g}, "
            f"3 da {min(ys):.12g} a {max(ys):.12g}")


CHOICE = "dare --colonne 2,3 se la colonna 1 numera i punti, --colonne 1,2 se e' la X"
# name, the list's text, why the first column could be X as well, the columns seen
DOUBTFUL = [
    ("interi a passi di 100", numbered(";", comma, first=1000, step=100),
     "sale a passi di 100, piu' di quanto salgono i numeri dei punti", seen(1000, 2100)),
    ("coordinate intere", numbered(";", lambda v: str(round(v))),
     "anche le colonne 2 e 3 sono di numeri interi", seen(101, 112, round)),
]


@pytest.mark.parametrize("name, text, why, seen", DOUBTFUL, ids=[d[0] for d in DOUBTFUL])
def test_a_first_column_that_could_be_x_is_refused_with_both_readings(root, tmp_path, name, text, why, seen):
    (tmp_path / "rilievo.csv").write_text(text, newline="")
    p = companion(root, ["prepara", "rilievo.csv", "rilievo.txt"], str(tmp_path))
    assert p.returncode == 1
    assert p.stderr == (f"orbilla-dxf: errore: 'rilievo.csv': non si sa se la colonna 1 numera i punti o e' la X: "
                        f"i suoi interi crescono come numeri di punto, ma {why}; {seen}; {CHOICE}\n"), p.stderr
    assert sorted(os.listdir(tmp_path)) == ["rilievo.csv"]


def test_a_constant_column_is_no_coordinate(root, tmp_path):
    text = "".join(f"{101 + i};{comma(x)};0\r\n" for i, (x, _) in enumerate(POINTS))
    (tmp_path / "rilievo.csv").write_text(text, newline="")
    p = companion(root, ["prepara", "rilievo.csv", "rilievo.txt"], str(tmp_path))
    assert p.returncode == 1 and "ma la colonna 3 ha lo stesso valore in ogni riga e non e' una coordinata" in p.stderr


# Lists of X and Y (and a Z) alone: read as they were, the first column X.
PLAIN = [
    ("x y a passi interi", "".join(f"{100 + 2 * i} {dot(y)}\n" for i, (_, y) in enumerate(POINTS))),
    ("x y z", "".join(f"{dot(x)};{dot(y)};0.5\n" for x, y in POINTS)),
    ("x y z con x intera decrescente", "".join(f"{200 - i}\t{dot(y)}\t0.5\n" for i, (_, y) in enumerate(POINTS))),
]


@pytest.mark.parametrize("name, text", PLAIN, ids=[p[0] for p in PLAIN])
def test_a_list_of_coordinates_alone_is_read_as_before(root, tmp_path, name, text):
    (tmp_path / "punti.csv").write_text(text)
    p = companion(root, ["prepara", "punti.csv", "punti.txt"], str(tmp_path))
    assert p.returncode == 0, p.stderr
    assert "punti.csv: senza intestazione: X = colonna 1, Y = colonna 2;" in p.stdout, p.stdout
    first = [tuple(float(v.replace(",", ".")) for v in line.replace(";", " ").split()[:2])
             for line in text.splitlines()]
    got = [tuple(float(v) for v in line.split()) for line in readlines(str(tmp_path / "punti.txt"))[1:]]
    assert got == first
