"""orbilla-dxf refuses what it cannot turn into an input orbilla reads:
a clear Italian message on standard error, exit status 1 (2 for a wrong
command line), nothing on standard output but what it says it did, and no
output file; an older file of the same name is left as it was.

Each refusal runs once (cached) in one folder of fixtures; every check is a
test of its own, parametrised over the refusals."""
import functools
import os
from types import SimpleNamespace

import ezdxf
import pytest

from runs import companion, readback

OLD = b"an older file\r\n"


def drawing(folder, name, build, version="R2000"):
    doc = ezdxf.new(version)
    build(doc.modelspace())
    doc.saveas(os.path.join(folder, name))


def text(folder, name, content):
    with open(os.path.join(folder, name), "w") as f:
        f.write(content)


def fixtures(folder):
    text(folder, "testo.dxf", "questo non e' un disegno\n")
    with open(os.path.join(folder, "rotto.dxf"), "wb") as f:
        f.write(b"  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\nnon un numero\n")
    drawing(folder, "linee.dxf", lambda m: (m.add_line((0, 0), (1, 1)), m.add_circle((0, 0), 3)))
    drawing(folder, "lunga.dxf", lambda m: m.add_lwpolyline([(i * 0.1, (i % 7) * 0.2) for i in range(2500)]))
    drawing(folder, "tante.dxf", lambda m: [m.add_lwpolyline([(k, 0), (k, 1)]) for k in range(31)])
    drawing(folder, "quota.dxf", lambda m: (m.add_lwpolyline([(0, 0), (1, 1)]),
                                            m.add_line((0, 0), (1, 0), dxfattribs={"layer": "quote"}),
                                            m.add_line((0, 0), (1, 1), dxfattribs={"layer": "Campiture"})))
    drawing(folder, "due.dxf", lambda m: [m.add_lwpolyline([(k, 0), (k, 1)]) for k in range(2)])
    text(folder, "male.csv", "x;y\n1,5;2,5\n3,5;quattro\n")
    text(folder, "vuota.csv", "x,y\n")
    os.mkdir(os.path.join(folder, "cartella"))


# name, arguments, exit status, words the message must hold, output that must not appear
CASES = [
    ("not a DXF", ["prepara", "testo.dxf", "out.dxf"], 1, ["'testo.dxf' non e' un disegno DXF leggibile"], "out.dxf"),
    ("broken DXF", ["prepara", "rotto.dxf", "out.dxf"], 1, ["'rotto.dxf' non e' un disegno DXF leggibile"], "out.dxf"),
    ("no curves", ["prepara", "linee.dxf", "out.dxf"], 1, ["nessuna curva", "--archi"], "out.dxf"),
    ("no curves on the layers chosen", ["prepara", "quota.dxf", "out.dxf", "--layer", "quote"], 1,
     ["nessuna curva", "i layer quote non hanno"], "out.dxf"),
    ("too many points", ["prepara", "lunga.dxf", "out.dxf"], 1, ["2500 punti", "2000", "--dirada 2"], "out.dxf"),
    ("too many curves", ["prepara", "tante.dxf", "out.dxf"], 1, ["31 curve", "30", "--layer"], "out.dxf"),
    ("missing file", ["prepara", "manca.dxf", "out.dxf"], 1, ["il file 'manca.dxf' non esiste"], "out.dxf"),
    ("missing list", ["prepara", "manca.csv", "out.txt"], 1, ["il file 'manca.csv' non esiste"], "out.txt"),
    ("a folder", ["prepara", "cartella", "out.dxf"], 1, ["'cartella' non e' un file: e' una cartella"], "out.dxf"),
    ("a device", ["prepara", "/dev/null", "out.dxf"], 1, ["'/dev/null' non e' un file: e' un dispositivo"], "out.dxf"),
    ("bad list line", ["prepara", "male.csv", "out.txt"], 1, ["'male.csv', riga 3", "quattro"], "out.txt"),
    ("list without points", ["prepara", "vuota.csv", "out.txt"], 1, ["non contiene alcun punto"], "out.txt"),
    ("upper-case TXT", ["prepara", "male.csv", "out.TXT"], 1, ["minuscolo", "T maiuscola"], "out.TXT"),
    ("other ending", ["prepara", "due.dxf", "out.csv"], 1, [".dxf (disegno) o in .txt"], "out.csv"),
    ("two curves to a list", ["prepara", "due.dxf", "out.txt"], 1, ["2 curve", "una sola"], "out.txt"),
    ("unknown layer", ["prepara", "due.dxf", "out.dxf", "--layer", "nessuno"], 1, ["layer non presenti: nessuno"],
     "out.dxf"),
    # The drawing's layers as it writes them, in the order of their names whatever their case.
    ("unknown layer among others", ["prepara", "quota.dxf", "out.dxf", "--layer", "Quote", "--layer", "curve"], 1,
     ["layer non presenti: curve; layer dei disegni: 0, Campiture, Defpoints, quote"], "out.dxf"),
    ("input as output", ["prepara", "due.dxf", "due.dxf"], 1, ["anche un file d'ingresso"], None),
    ("one point per curve", ["prepara", "lunga.dxf", "out.dxf", "--punti", "1"], 1, ["almeno 2 punti"], "out.dxf"),
    ("no output name", ["prepara", "due.dxf"], 2, ["mancano gli argomenti"], None),
    ("unknown option", ["prepara", "due.dxf", "out.dxf", "--nulla"], 2, ["argomenti non riconosciuti"], "out.dxf"),
    ("show: missing file", ["mostra", "manca.dxf", "out.png"], 1, ["il file 'manca.dxf' non esiste"], "out.png"),
    ("show: not a DXF", ["mostra", "testo.dxf", "out.dxf"], 1, ["non e' un disegno DXF leggibile"], "out.dxf"),
    ("show: other ending", ["mostra", "due.dxf", "out.pdf"], 1, [".png (immagine) o in .dxf"], "out.pdf"),
    ("show: missing folder", ["mostra", "due.dxf", "manca/out.png"], 1,
     ["impossibile scrivere 'manca/out.png': cartella inesistente"], None),
    ("show: a file as folder", ["mostra", "due.dxf", "testo.dxf/out.png"], 1,
     ["impossibile scrivere 'testo.dxf/out.png': cartella inesistente"], None),
    ("name too long", ["prepara", "due.dxf", "x" * 300 + ".dxf"], 1,
     [f"impossibile scrivere '{'x' * 300}.dxf': nome troppo lungo"], None),
    ("show: onto its input", ["mostra", "due.dxf", "due.dxf"], 1, ["anche un file d'ingresso"], None),
    ("show: endless point size", ["mostra", "due.dxf", "out.dxf", "--dim-punto", "inf"], 1,
     ["--dim-punto inf", "numero positivo"], "out.dxf"),
    ("show: no point size", ["mostra", "due.dxf", "out.png", "--dim-punto", "nan"], 1,
     ["--dim-punto nan", "numero positivo"], "out.png"),
    ("show: endless picture", ["mostra", "due.dxf", "out.png", "--larghezza", "inf"], 1,
     ["--larghezza inf", "fra 100 e 10000"], "out.png"),
]


NAMES = [c[0] for c in CASES]
WORDS = [pytest.param(n, word, id=f"{name}-{word[:40]}") for n, (name, _, _, words, _) in enumerate(CASES)
         for word in words]
KEPT = [pytest.param(n, id=name) for n, (name, *_, output) in enumerate(CASES) if output is not None]
INDICES = [pytest.param(n, id=name) for n, name in enumerate(NAMES)]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    folder = str(tmp_path_factory.mktemp("rifiuti"))
    fixtures(folder)
    return folder


@functools.cache
def refused(root, folder, n):
    """Case n run with its output in a folder vecchio<n> of its own, where a
    file from before waits under the output's name (prepara being allowed to
replace it): the process, that
    file's path (None: no output named), and the folder's names and files
    before and after."""
    name, args, status, words, output = CASES[n]
    before = None if output is None else os.path.join(folder, f"vecchio{n}", output)
    if before is not None:
        os.makedirs(os.path.dirname(before), exist_ok=True)
        with open(before, "wb") as f:
            f.write(OLD)
    run = [a if a != output else os.path.join(f"vecchio{n}", a) for a in args]
    # prepara keeps an existing output anyway; with leave to replace it,
    # each refusal must still keep it.
    if args[0] == "prepara":
        run.append("--sovrascrivi")
    names = sorted(os.listdir(folder))
    files = readback(folder, names)
    p = companion(root, run, folder)
    now = sorted(os.listdir(folder))
    return SimpleNamespace(p=p, before=before, names=names, files=files, now=now, nowfiles=readback(folder, now))


def lastline(p):
    """The line that says what is wrong (after the usage, for a wrong
    command line)."""
    return p.stderr.rstrip("\n").split("\n")[-1]


@pytest.mark.parametrize("n", INDICES)
def test_exit_status(root, folder, n):
    p = refused(root, folder, n).p
    assert p.returncode == CASES[n][2], p.stderr


@pytest.mark.parametrize("n", INDICES)
def test_one_line_says_what_is_wrong_and_nothing_on_standard_output(root, folder, n):
    p = refused(root, folder, n).p
    assert lastline(p).startswith("orbilla-dxf") and "Traceback" not in p.stderr and p.stdout == "", \
        f"output {p.stdout!r}, message {p.stderr!r}"


@pytest.mark.parametrize("n, word", WORDS)
def test_message_holds(root, folder, n, word):
    p = refused(root, folder, n).p
    assert word in lastline(p), p.stderr


@pytest.mark.parametrize("n", KEPT)
def test_the_older_output_is_left_as_it_was(root, folder, n):
    with open(refused(root, folder, n).before, "rb") as f:
        assert f.read() == OLD


@pytest.mark.parametrize("n", KEPT)
def test_nothing_left_beside_the_older_output(root, folder, n):
    before = refused(root, folder, n).before
    assert sorted(os.listdir(os.path.dirname(before))) == [CASES[n][4]]


@pytest.mark.parametrize("n", INDICES)
def test_nothing_written_or_changed_beside_the_inputs(root, folder, n):
    # Also where the output named is an input or cannot be made.
    r = refused(root, folder, n)
    assert r.now == r.names and r.nowfiles == r.files, \
        f"{sorted(set(r.now) - set(r.names))} new, {[k for k in r.files if r.nowfiles.get(k) != r.files[k]]} changed"


# The thinning the refusal offers gives a drawing orbilla reads.
@pytest.fixture(scope="module")
def thinned(root, folder):
    return companion(root, ["prepara", "lunga.dxf", "diradata.dxf", "--dirada", "2"], folder)


def test_the_thinning_offered_is_taken(thinned):
    assert thinned.returncode == 0 and "1250 punti" in thinned.stdout, thinned.stdout + thinned.stderr


def test_the_thinning_keeps_every_second_point(folder, thinned):
    assert thinned.returncode == 0, thinned.stderr
    back = ezdxf.readfile(os.path.join(folder, "diradata.dxf")).modelspace().query("POLYLINE")
    pts = [(v.dxf.location.x, v.dxf.location.y) for v in back[0].vertices] if len(back) == 1 else []
    assert pts == [(i * 0.1, (i % 7) * 0.2) for i in range(0, 2500, 2)]
