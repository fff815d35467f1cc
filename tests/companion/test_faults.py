"""orbilla-dxf under inputs that used to end in a Python traceback, a
memory blow-up or a message that named no remedy: each is now one Italian
line on standard error, exit status 1 and no file written (the folder is
left byte for byte as it was), under a 1 GiB address-space cap. Beside
them: the launcher on a Python that lacks a module, --debug, options among
the inputs, the exact bounds of --punti and --passo, and a sampled spline
told apart in the listing.

The drawings are made here with ezdxf; the odd splines are the same drawing
with the SPLINE's numbers written in by hand, since ezdxf refuses to make
them."""
import errno
import io
import math
import os
import re
import subprocess

import ezdxf
import pytest

from capped import TIMEOUT, capped, listing, refusal
from orbilla_dxf.core.fault import os_reason
from orbilla_dxf.core.missing_package import missing_package_message

# Words of the drawing library's English messages that must not reach the user.
ENGLISH = re.compile(r"\b(invalid|expected|unexpected|error|missing|structure|requires|index|range)\b", re.I)
CONTROL = [(0, 0), (10, 5), (20, -5), (30, 0), (40, 3)]


def drawingtext(build, version="R2000"):
    doc = ezdxf.new(version)
    build(doc.modelspace())
    out = io.StringIO()
    doc.write(out)
    return doc, out.getvalue()


def base(msp):
    msp.add_lwpolyline([(i, 0.01 * i * i) for i in range(40)], dxfattribs={"layer": "curve"})
    msp.add_open_spline([(x, y, 0) for x, y in CONTROL], degree=3)


def spline(degree=3, knots=(0, 0, 0, 0, 1, 2, 2, 2, 2), control=CONTROL, weights=(), layer="0"):
    """The base drawing with its SPLINE's layer and data replaced by these,
    group by group as a file holds them."""
    _, text = drawingtext(base)
    lines = text.split("\n")
    lines[lines.index("  8", lines.index("SPLINE")) + 1] = layer
    start = lines.index("AcDbSpline", lines.index("SPLINE")) + 1
    end = lines.index("  0", start)
    tags = [(70, 4 if weights else 0), (71, degree), (72, len(knots)), (73, len(control)), (74, 0)]
    tags += [(40, k) for k in knots] + [(41, w) for w in weights]
    for x, y in control:
        tags += [(10, x), (20, y), (30, 0.0)]
    lines[start:end] = [line for code, value in tags for line in (f"{code:>3}", repr(value))]
    return "\n".join(lines)


def fixtures(folder):
    doc, text = drawingtext(base)
    ascii_ = text.encode()
    binary = io.BytesIO()
    doc.write(binary, fmt="bin")
    binary = binary.getvalue()
    files = {
        "curva.dxf": ascii_,
        "ascii_511.dxf": ascii_[:511],
        "bin_408.dxf": binary[:408],
        "bin_816.dxf": binary[:816],
        "rotto.dxf": b"  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\nnon un numero\n",
        "nan.dxf": spline(control=[(0, 0), (10, math.nan), (20, -5), (30, 0), (40, 3)]),
        "inf.dxf": spline(control=[(0, 0), (10, math.inf), (20, -5), (30, 0), (40, 3)]),
        "huge.dxf": spline(control=[(0, 0), (10, 1e308), (20, -5), (30, 0), (40, 3)]),
        "grado0.dxf": spline(degree=0),
        "grado50.dxf": spline(degree=50),
        "gradomeno1.dxf": spline(degree=-1),
        "nodi7.dxf": spline(knots=(0, 0, 0, 1, 2, 2, 2)),
        "nodicalanti.dxf": spline(knots=(0, 0, 0, 0, 2, 1, 2, 2, 2)),
        "nodouguale.dxf": spline(knots=(1,) * 9),
        "nodonan.dxf": spline(knots=(0, 0, 0, 0, math.nan, 2, 2, 2, 2)),
        "peso0.dxf": spline(weights=(1, 0, 1, 1, 1)),
        "pesi2.dxf": spline(weights=(1, 1)),
        "pochi.dxf": spline(degree=5, knots=tuple(range(11))),
        "grado26.dxf": spline(degree=26, knots=tuple(range(32))),
        "tabulato.dxf": spline(control=[(0, 0), (10, math.nan), (20, -5), (30, 0), (40, 3)], layer="a\x0bb\x1cc"),
        "due.csv": "1,2\n3,4\n5,6\n",
        "etichette.csv": "P1;10;20\nP2;11;21\nP3;12;22\n",
    }
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    folder = str(tmp_path_factory.mktemp("ingressi"))
    fixtures(folder)
    return folder


CUT = "non e' un disegno DXF leggibile"
# name, arguments (the output last), words the message must hold
CASES = [
    ("binary cut at 408 bytes", ["prepara", "bin_408.dxf", "out.dxf"], ["'bin_408.dxf'", CUT]),
    ("binary cut at 816 bytes", ["prepara", "bin_816.dxf", "out.dxf"], ["'bin_816.dxf'", CUT]),
    ("ASCII cut at 511 bytes", ["prepara", "ascii_511.dxf", "out.dxf"], ["'ascii_511.dxf'", CUT]),
    ("show: ASCII cut, picture", ["mostra", "ascii_511.dxf", "out.png"], ["'ascii_511.dxf'", CUT]),
    ("show: ASCII cut, complete drawing", ["mostra", "ascii_511.dxf", "out.dxf"], ["'ascii_511.dxf'", CUT]),
    ("a structure ezdxf reports in English", ["prepara", "rotto.dxf", "out.dxf"], ["'rotto.dxf'", CUT]),
    ("control point nan", ["prepara", "nan.dxf", "out.dxf"], ["'nan.dxf'", "SPLINE", "non finiti"]),
    ("control point inf", ["prepara", "inf.dxf", "out.dxf"], ["'inf.dxf'", "SPLINE", "non finiti"]),
    ("control point 1e308", ["prepara", "huge.dxf", "out.dxf"], ["'huge.dxf'", "SPLINE", "oltre 1e+100"]),
    ("show: nan spline, picture", ["mostra", "nan.dxf", "out.png"], ["'nan.dxf'", "non finiti"]),
    ("show: nan spline, complete drawing", ["mostra", "nan.dxf", "out.dxf"], ["'nan.dxf'", "non finiti"]),
    ("show: 1e308 spline, picture", ["mostra", "huge.dxf", "out.png"], ["'huge.dxf'", "oltre 1e+100"]),
    ("degree 0 with 9 knots", ["prepara", "grado0.dxf", "out.dxf"], ["'grado0.dxf'", "ha grado 0", "da 1 a 25"]),
    ("degree 50 with 9 knots", ["prepara", "grado50.dxf", "out.dxf"], ["ha grado 50", "da 1 a 25"]),
    ("degree -1", ["prepara", "gradomeno1.dxf", "out.dxf"], ["ha grado -1"]),
    ("7 knots for 5 control points of degree 3", ["prepara", "nodi7.dxf", "out.dxf"], ["ha 7 nodi", "ne servono 9"]),
    ("knots going down", ["prepara", "nodicalanti.dxf", "out.dxf"], ["nodi non crescenti"]),
    ("knots all equal", ["prepara", "nodouguale.dxf", "out.dxf"], ["nodi non crescenti"]),
    ("a nan knot", ["prepara", "nodonan.dxf", "out.dxf"], ["non finiti"]),
    ("a zero weight", ["prepara", "peso0.dxf", "out.dxf"], ["5 pesi per 5 punti di controllo", "positivo"]),
    ("two weights for five points", ["prepara", "pesi2.dxf", "out.dxf"], ["2 pesi per 5 punti di controllo"]),
    ("degree 5 on 5 control points", ["prepara", "pochi.dxf", "out.dxf"], ["5 punti di controllo", "almeno 6"]),
    ("degree 26", ["prepara", "grado26.dxf", "out.dxf"], ["ha grado 26", "da 1 a 25"]),
    # Characters that some programs take for a line end, in a layer name.
    ("a layer name with line separators", ["prepara", "tabulato.dxf", "out.dxf"],
     ["sul layer 'a\\x0bb\\x1cc'", "non finiti"]),
    ("--punti 1000000000", ["prepara", "due.csv", "--punti", "1000000000", "out.dxf"],
     ["--punti 1000000000", "al piu' 2000"]),
    ("--punti 4001 with --dirada 2", ["prepara", "due.csv", "--punti", "4001", "--dirada", "2", "out.dxf"],
     ["--punti 4001", "4000 con --dirada 2"]),
    # However much is thinned away afterwards, a million points along one curve at most.
    ("--passo 1e-6 with --dirada 1000000",
     ["prepara", "curva.dxf", "--passo", "1e-6", "--dirada", "1000000", "out.dxf"],
     ["'curva.dxf': una SPLINE sul layer '0'", "1000000 prima di --dirada", "--passo di almeno"]),
    ("--punti 3000000 with --dirada 1000000", ["prepara", "due.csv", "--punti", "3000000", "--dirada", "1000000",
                                               "out.dxf"], ["--punti 3000000", "1000000 con --dirada 1000000"]),
    ("output orbilla.dxf", ["prepara", "due.csv", "orbilla.dxf"], ["'orbilla.dxf'", "il suo disegno", "altro nome"]),
    ("output orbilla.txt", ["prepara", "due.csv", "orbilla.txt"], ["'orbilla.txt'", "il suo rapporto", "altro nome"]),
    ("output orbilla.dxf in another folder", ["prepara", "due.csv", "altra/orbilla.dxf"],
     ["'altra/orbilla.dxf'", "il suo disegno"]),
    ("--colonne 2,3 on two columns", ["prepara", "due.csv", "--colonne", "2,3", "out.txt"],
     ["'due.csv', riga 2", "ha 2 colonne", "manca la colonna 3 chiesta con --colonne 2,3"]),
    ("a label column and no header", ["prepara", "etichette.csv", "out.txt"],
     ["'etichette.csv', riga 2", "la colonna 1 ('P2') non e' un numero", "provare --colonne 2,3"]),
]


@pytest.mark.parametrize("args, words", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_fault_is_one_italian_line_and_writes_nothing(companion_command, inputs, args, words):
    before = listing(inputs)
    message = refusal(capped(companion_command, args, inputs))
    for word in words:
        assert word in message, f"message lacks {word!r}: {message!r}"
    assert not ENGLISH.search(message), f"English text in the message: {message!r}"
    assert listing(inputs) == before, "the folder changed"


@pytest.mark.parametrize("degree", [1, 2, 25])
def test_spline_of_any_degree_from_1_to_25_is_followed(companion_command, tmp_path, degree):
    """A clamped spline ends at its first and last control points, whatever
    its degree: the sampled curve must start and end there."""
    n = degree + 1
    control = [(3.0 * i, (-1) ** i * 2.0) for i in range(n)]
    knots = (0,) * n + (1,) * n
    (tmp_path / "s.dxf").write_text(spline(degree=degree, knots=knots, control=control))
    p = capped(companion_command, ["prepara", "s.dxf", "--layer", "0", "out.dxf"], tmp_path)
    assert p.returncode == 0, p.stderr
    pts = [v.dxf.location for v in ezdxf.readfile(tmp_path / "out.dxf").modelspace().query("POLYLINE")[0].vertices]
    assert len(pts) == 100
    assert math.dist((pts[0].x, pts[0].y), control[0]) < 1e-9 and math.dist((pts[-1].x, pts[-1].y), control[-1]) < 1e-9


def test_step_refused_from_the_curve_length_before_sampling(companion_command, tmp_path):
    """A step of 1e-9 on a spline 30 units long asks for 3e10 points: the
    refusal names the step that fits and comes at once, within the memory
    cap, instead of a MemoryError after gigabytes."""
    _, text = drawingtext(base)
    (tmp_path / "curve.dxf").write_text(text)
    message = refusal(capped(companion_command, ["prepara", "curve.dxf", "--passo", "1e-9", "out.dxf"], tmp_path))
    assert "una SPLINE sul layer '0'" in message and "--passo 1e-09" in message, message
    least = float(re.search(r"--passo di almeno ([0-9.e+-]+)", message)[1])
    # A step that long gives at most 2000 points: taken.
    p = capped(companion_command, ["prepara", "curve.dxf", "--passo", repr(least), "out.dxf"], tmp_path)
    assert p.returncode == 0 and "layer '0', 2000 punti" in p.stdout, p.stdout + p.stderr


# options, points of the circle written, or None where refused
RADIUS = 100.0
ROUND = 2 * math.pi * RADIUS
BOUNDS = [
    (["--punti", "2000"], 2000),
    (["--punti", "2001"], None),
    (["--punti", "4000", "--dirada", "2"], 2000),
    (["--punti", "4001", "--dirada", "2"], None),
    # A closed curve gives one point per step, the start once.
    (["--passo", repr(ROUND / 2000)], 2000),
    (["--passo", repr(ROUND / 2001)], None),
    (["--passo", repr(ROUND / 4000), "--dirada", "2"], 2000),
    (["--passo", repr(ROUND / 4001), "--dirada", "2"], None),
]


@pytest.mark.parametrize("options, count", BOUNDS, ids=[" ".join(b[0]) for b in BOUNDS])
def test_points_along_a_circle_bounded_at_orbillas_limit(companion_command, tmp_path, options, count):
    doc = ezdxf.new("R2000")
    doc.modelspace().add_circle((5, -3), RADIUS)
    doc.saveas(tmp_path / "cerchio.dxf")
    p = capped(companion_command, ["prepara", "cerchio.dxf", "--archi", *options, "out.dxf"], tmp_path)
    if count is None:
        message = refusal(p)
        assert "2000" in message and not (tmp_path / "out.dxf").exists(), message
        return
    assert p.returncode == 0, p.stderr
    pts = [v.dxf.location for v in ezdxf.readfile(tmp_path / "out.dxf").modelspace().query("POLYLINE")[0].vertices]
    assert len(pts) == count
    assert all(abs(math.hypot(v.x - 5, v.y + 3) - RADIUS) < 1e-4 for v in pts), "points off the circle"


def test_options_anywhere_among_the_inputs(companion_command, tmp_path):
    (tmp_path / "a.csv").write_text("P1;1;2\nP2;3;4\n")
    (tmp_path / "b.csv").write_text("Q1;5;6\nQ2;7;8\nQ3;9;10\n")
    p = capped(companion_command, ["prepara", "a.csv", "--colonne", "2,3", "b.csv", "--dirada", "1", "out.dxf"],
               tmp_path)
    assert p.returncode == 0, p.stderr
    got = [[(v.dxf.location.x, v.dxf.location.y) for v in pl.vertices]
           for pl in ezdxf.readfile(tmp_path / "out.dxf").modelspace().query("POLYLINE")]
    assert got == [[(1, 2), (3, 4)], [(5, 6), (7, 8), (9, 10)]]


def test_sampled_spline_listed_apart_from_one_through_its_points(companion_command, tmp_path):
    doc = ezdxf.new("R2000")
    through = [(math.cos(t / 20), math.sin(t / 20), 0) for t in range(100)]
    doc.modelspace().add_spline(fit_points=through)
    doc.modelspace().add_open_spline([(x, y, 0) for x, y in CONTROL], degree=3)
    doc.saveas(tmp_path / "spline.dxf")
    p = capped(companion_command, ["prepara", "spline.dxf", "out.dxf"], tmp_path)
    assert p.returncode == 0, p.stderr
    lines = p.stdout.split("\n")
    assert "  curva  1: SPLINE, layer '0', 100 punti" in lines, p.stdout
    assert "  curva  2: SPLINE (punti lungo la curva), layer '0', 100 punti" in lines, p.stdout


@pytest.mark.parametrize("module, args, package", [
    ("ezdxf", ["prepara", "due.csv", "out.txt"], "python3-ezdxf"),
    ("matplotlib", ["mostra", "nan.dxf", "out.png"], "python3-matplotlib"),
    ("matplotlib", ["mostra", "nan.dxf", "out.png", "--scarti"], "python3-matplotlib"),
    ("numpy", ["esporta", "nan.dxf", "out.json"], "python3-numpy"),
    ("osgeo", ["esporta", "nan.dxf", "out.gpkg"], "python3-gdal"),
    ("scipy", ["stima", "due.csv", "out.coe"], "python3-scipy"),
])
def test_launcher_names_the_missing_debian_package(companion_command, inputs, tmp_path, module, args, package):
    """A folder first on PYTHONPATH makes `module` fail to import, as on a
    machine without its package."""
    shim = tmp_path / module
    shim.mkdir()
    why = f"No module named {module!r}"
    (shim / "__init__.py").write_text(f"raise ModuleNotFoundError({why!r}, name={module!r})\n")
    env = dict(os.environ, PYTHONPATH=str(tmp_path))
    before = listing(inputs)
    message = refusal(capped(companion_command, args, inputs, env=env))
    assert f"manca il modulo Python {module}" in message and f"pacchetto Debian {package}" in message, message
    assert listing(inputs) == before


def no_module(name):
    return ModuleNotFoundError(f"No module named {name!r}", name=name)


@pytest.mark.parametrize("path, installed, want", [
    # Debian's interpreter, the package missing: install it.
    (["/usr/lib/python3.11", "DEBIAN"], False,
     "manca il modulo Python numpy: installare il pacchetto Debian python3-numpy (apt install python3-numpy)"),
    # Another interpreter, the package installed for Debian's: run that one.
    (["/opt/altro/lib/python3.12"], True,
     "manca il modulo Python numpy per l'interprete /opt/altro/bin/python3: il pacchetto Debian python3-numpy "
     "e' installato per /usr/bin/python3, con cui eseguire il comando (/usr/bin/python3 orbilla-dxf ...)"),
    # Another interpreter, the package missing as well: both.
    (["/opt/altro/lib/python3.12"], False,
     "manca il modulo Python numpy per l'interprete /opt/altro/bin/python3: installare il pacchetto Debian "
     "python3-numpy (apt install python3-numpy) ed eseguire il comando con /usr/bin/python3"),
], ids=["Debian's interpreter", "another, package installed", "another, package missing"])
def test_a_missing_module_is_named_with_the_interpreter(tmp_path, path, installed, want):
    debian = tmp_path / "dist-packages"
    (debian / "numpy" if installed else debian).mkdir(parents=True)
    path = [str(debian) if p == "DEBIAN" else p for p in path]
    got = missing_package_message(no_module("numpy"), executable="/opt/altro/bin/python3", path=path,
                                  debian_modules=str(debian))
    assert got == want


def test_the_launcher_in_a_virtual_environment_points_to_debians_interpreter(root, inputs, tmp_path):
    """Debian's own binary, in an environment without the system's
    modules, misses ezdxf that Debian installed."""
    venv = tmp_path / "ambiente"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--without-pip", str(venv)], check=True, timeout=120)
    interpreter = str(venv / "bin" / "python3")
    p = capped([interpreter, os.path.join(root, "companion", "orbilla-dxf")], ["prepara", "due.csv", "out.txt"],
               inputs)
    message = refusal(p)
    assert message.startswith(f"manca il modulo Python ezdxf per l'interprete {interpreter}: "
                              "il pacchetto Debian python3-ezdxf e' installato per /usr/bin/python3"), message


def test_debug_shows_the_traceback_before_the_line(companion_command, inputs):
    p = capped(companion_command, ["prepara", "--debug", "bin_816.dxf", "out.dxf"], inputs)
    assert p.returncode == 1 and "Traceback (most recent call last)" in p.stderr, p.stderr
    assert p.stderr.split("\n")[-2].startswith(f"orbilla-dxf: errore: 'bin_816.dxf' {CUT}"), p.stderr
    assert not os.path.exists(os.path.join(inputs, "out.dxf"))


@pytest.mark.parametrize("args, last", [
    (["prepara", "a.csv", "--nulla", "out.dxf"], "orbilla-dxf prepara: errore: argomenti non riconosciuti: --nulla"),
    (["mostra", "orbilla.dxf", "--dpi", "x", "out.png"],
     "orbilla-dxf mostra: errore: argomento --dpi: 'x' non e' un numero intero"),
])
def test_wrong_command_line_shows_the_whole_usage(companion_command, tmp_path, args, last):
    """Options read among the inputs keep argparse's usage line whole, in Italian."""
    p = capped(companion_command, args, tmp_path)
    assert p.returncode == 2, p.stderr
    assert p.stderr.startswith(f"uso: orbilla-dxf {args[0]} [-h] [--debug]"), p.stderr
    assert p.stderr.split("\n")[-2] == last, p.stderr


# What a file operation here can meet: every one must be said in words.
SYSTEM_ERRORS = ["ENOENT", "ENOTDIR", "EACCES", "EPERM", "EROFS", "ENOSPC", "EDQUOT", "EFBIG", "EOVERFLOW", "EISDIR",
                 "ENAMETOOLONG", "ELOOP", "EBADF", "EMFILE", "ENFILE", "EXDEV", "EBUSY", "ETXTBSY", "EIO", "EINVAL",
                 "ENOTEMPTY", "EEXIST", "EMLINK", "ENXIO", "ENODEV", "EAGAIN", "EINTR", "ENOMEM", "EPIPE", "ESTALE",
                 "ENOLCK", "EOPNOTSUPP", "ENOEXEC"]


@pytest.mark.parametrize("name", SYSTEM_ERRORS)
def test_a_system_error_is_said_in_words(name):
    number = getattr(errno, name)
    reason = os_reason(OSError(number, os.strerror(number), "curve.dxf"))
    assert not re.search(r"\d", reason) and "errore di sistema" not in reason, reason
    assert not ENGLISH.search(reason) and os.strerror(number).lower() not in reason.lower(), reason


@pytest.mark.parametrize("e, reason", [
    (OSError(errno.ENOKEY, "Required key not available"), "errore di sistema non previsto, numero 126 (ENOKEY)"),
    (OSError(4095, "Unknown error 4095"), "errore di sistema non previsto, numero 4095 (sconosciuto)"),
    (OSError("no number"), "errore di sistema senza codice"),
])
def test_an_unforeseen_system_error_still_says_whose_and_its_number(e, reason):
    assert os_reason(e) == reason


LOOP = "troppi collegamenti simbolici di seguito (forse uno che rimanda a se stesso)"
LINKS = [
    ("a link to itself as input", ["prepara", "giro", "out.dxf"], f"impossibile leggere 'giro': {LOOP}"),
    ("a link to nothing as input", ["prepara", "vuoto", "out.dxf"],
     "'vuoto' e' un collegamento simbolico a un file che non esiste"),
    ("mostra on a link to itself", ["mostra", "giro", "out.png"], f"impossibile leggere 'giro': {LOOP}"),
    ("esporta on a link to itself", ["esporta", "giro", "out.json"], f"impossibile leggere 'giro': {LOOP}"),
    ("an output under a folder linked to itself", ["prepara", "due.csv", "cerchio/out.dxf"],
     f"impossibile scrivere 'cerchio/out.dxf': {LOOP}"),
    ("a results folder under a folder linked to itself", ["adatta", "due.csv", "--cartella", "cerchio/x"],
     f"impossibile creare la cartella 'cerchio/x': {LOOP}"),
    ("a results folder linked to itself", ["adatta", "due.csv", "--cartella", "giro"],
     f"impossibile bloccare la cartella 'giro': {LOOP}"),
]


def links_state(folder):
    return {name: os.readlink(os.path.join(folder, name)) if os.path.islink(os.path.join(folder, name))
            else open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))}


@pytest.mark.parametrize("args, line", [c[1:] for c in LINKS], ids=[c[0] for c in LINKS])
def test_a_link_that_leads_nowhere_is_named_in_words(companion_command, orbilla, tmp_path, args, line):
    folder = str(tmp_path)
    with open(os.path.join(folder, "due.csv"), "w") as f:
        f.write("1,2\n3,4\n5,6\n")
    os.symlink("giro", os.path.join(folder, "giro"))
    os.symlink("cerchio", os.path.join(folder, "cerchio"))
    os.symlink("niente", os.path.join(folder, "vuoto"))
    before = links_state(folder)
    assert refusal(capped(companion_command, args + ["--programma", orbilla] * (args[0] == "adatta"), folder)) == line
    assert links_state(folder) == before


def test_a_closed_standard_output_is_named_after_the_files(companion_command, tmp_path):
    with open(tmp_path / "due.csv", "w") as f:
        f.write("1,2\n3,4\n5,6\n")
    p = subprocess.run(companion_command + ["prepara", "due.csv", "out.txt"], cwd=tmp_path, stderr=subprocess.PIPE,
                       text=True, preexec_fn=lambda: os.close(1), timeout=TIMEOUT)
    assert p.returncode == 1
    assert p.stderr == ("orbilla-dxf: errore: impossibile scrivere sullo standard output: file o flusso non aperto, "
                        "o gia' chiuso (i file del comando sono stati scritti)\n")
    assert (tmp_path / "out.txt").read_text().startswith("3 punti da due.csv\n")


@pytest.mark.parametrize("args", [["prepara", "grande.csv", "out.txt"], ["prepara", "grande.dxf", "out.dxf"],
                                  ["stima", "grande.dxf", "stima.coe"], ["adatta", "grande.dxf"]])
def test_an_input_beyond_every_limit_is_not_sent_on_to_prepara(companion_command, orbilla, tmp_path, args):
    """orbilla and every subcommand refuse a 300 MB input, so neither may
    send the user to another command: each says what to make of it instead."""
    name = args[1]
    with open(tmp_path / name, "wb") as f:
        f.truncate(300 * 1024 * 1024)   # sparse: nothing written to the disk
    if args[0] == "stima":
        done = subprocess.run([orbilla], input=f"{name}\n\n".encode(), cwd=tmp_path, capture_output=True,
                              timeout=TIMEOUT)
        assert done.returncode == 201 and b"esportare solo le curve da adattare" in done.stderr
        assert b"prepara" not in done.stderr
    line = refusal(capped(companion_command, args + ["--programma", orbilla] * (args[0] == "adatta"), tmp_path))
    assert line == (f"il file '{name}' e' troppo grande: 314572800 byte, oltre i 268435456 (256 MiB) che orbilla e "
                    "orbilla-dxf leggono al massimo; di un disegno esportare solo le curve da adattare (un layer, "
                    "una parte), una lista di punti dividerla in file piu' piccoli")
    assert os.listdir(tmp_path) == [name]


def test_a_result_beyond_its_limit_keeps_its_own_line(companion_command, tmp_path):
    (tmp_path / "corsa").mkdir()
    with open(tmp_path / "corsa" / "orbilla.txt", "wb") as f:
        f.truncate(300 * 1024 * 1024)
    assert refusal(capped(companion_command, ["esporta", "corsa", "out.json"], tmp_path)) == (
        "il file 'corsa/orbilla.txt' e' troppo grande: 314572800 byte, al massimo 33554432 per questo comando")
