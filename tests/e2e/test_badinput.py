"""Bad input, row by row: every run must end with a complete result or the
fatal-error exit with its documented status, never hang, and never replace a
result file that the failing step had not yet reached.

Each row gives the input files, the answers piped to standard input, the
expected exit status, a fragment of the fault line on standard error, and
which of the orbilla.* files left by an earlier run (with known content) must
still hold that content. Rows that end with status 0 also say what the report
must show and which warnings standard error holds (none unless given), and
their fitted values are compared with the ellipse the fixture was made from.

Each row runs once (cached); every check is a test of its own, parametrised
over the rows it applies to."""
import functools
import math
import os
import random
import re
import subprocess

import pytest

from runs import FATAL, FOLDER, OUTPUTS, place, run, tempfolder
from program_texts import Report
from ellipse_model import onellipse

TIMEOUT = 300  # seconds; a run that takes longer counts as a hang
LONGLINE = "riga di oltre 4096 byte in ingresso standard, piu' lunga di qualunque risposta"

EARLIER = {name: ("risultato precedente " + name + "\r\n").encode() for name in OUTPUTS}
ALL = set(OUTPUTS)
COE_DXF = {"orbilla.coe", "orbilla.dxf"}  # the report is created once the input is read
NONE = set()

PROMPTS = [b"Coordinata approssimata X centro   ", b"Coordinata approssimata Y centro   ",
           b"Rotazione approssimata in gradi    ", b"Distanza approssimata centro fuoco ",
           b"Semiasse maggiore approssimato  1 "]


def ellipse_points(cx, cy, degrees, c, a, params):
    b = math.sqrt(a * a - c * c)
    theta = math.radians(degrees)
    return [tuple(round(v, 6) for v in onellipse(cx, cy, theta, a, b, t)) for t in params]


# A single curve fixes its ellipse, not the focal distance: the residual
# sees only the semi-axes a and b = sqrt(|a*a - c*c|), which two values of c
# give alike. So the fits are checked by centre, rotation, a and b.

# Fixture A: centre (120, 85), rotation 25 degrees, focal distance 30,
# semi-major axis 60 (b = sqrt(2700)); eight points round the ellipse.
TRUTH_A = {"x": 120.0, "y": 85.0, "deg": 25.0, "a": 60.0, "b": math.sqrt(2700)}
POINTS_A = ellipse_points(120, 85, 25, 30, 60, [0.3 + 2 * math.pi * i / 8 for i in range(8)])
ANSWERS_A = b"118\r\n86\r\n22\r\n28\r\n59\r\n"

# Fixture B: a circle of radius 50 about the origin, so that every answer
# left out (read as 0) is right except the radius, which the search finds.
TRUTH_B = {"x": 0.0, "y": 0.0, "a": 50.0, "b": 50.0}
POINTS_B = [tuple(round(v, 6) for v in (50 * math.cos(t), 50 * math.sin(t)))
            for t in [0.3 + 2 * math.pi * i / 6 for i in range(6)]]
ANSWERS_B = [b"0", b"0", b"0", b"0", b"50"]

# Fixture C: centre (50, 0), rotation 0, focal distance 30, semi-major axis
# 50 (b = 40): the origin is the end of its major axis, so points read as
# (0, 0) lie on it.
TRUTH_C = {"x": 50.0, "y": 0.0, "deg": 0.0, "a": 50.0, "b": 40.0}
POINTS_C = ellipse_points(50, 0, 0, 30, 50, [0.4, 1.3, 2.2, 3.9, 5.0])


def pointlist(points, count=None):
    n = len(points) if count is None else count
    return (f"{n}\r\n" + "".join(f"{x} {y}\r\n" for x, y in points)).encode()


def dxf_vertex(x, y):
    return f"  0\r\nVERTEX\r\n  8\r\n0\r\n 10\r\n{x}\r\n 20\r\n{y}\r\n 30\r\n0.0\r\n".encode()


DXF_HEAD = b"  0\r\nSECTION\r\n  2\r\nHEADER\r\n  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"
DXF_POLY = b"  0\r\nPOLYLINE\r\n  8\r\n0\r\n 66\r\n     1\r\n"
DXF_TAIL = b"  0\r\nSEQEND\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n"
DXF_A = DXF_HEAD + DXF_POLY + b"".join(dxf_vertex(x, y) for x, y in POINTS_A)


def polylines(n):
    return DXF_HEAD + (DXF_POLY + dxf_vertex(1, 2) + b"  0\r\nSEQEND\r\n") * n + b"  0\r\nENDSEC\r\n  0\r\nEOF\r\n"


def vertices(n):
    return DXF_HEAD + DXF_POLY + dxf_vertex(1, 2) * n + DXF_TAIL


# Bytes of no format, fixed by the seed; the first is no digit, sign or point.
GARBAGE = b"\xff" + random.Random(6).randbytes(4095)

TEN_MB = 10 * 1024 * 1024


def row(name, inputs, answers, status, message, untouched, report=(), truth=None, counts=None,
        unreadable=None, prompts=None, warnings=()):
    return dict(name=name, inputs=inputs, answers=answers, status=status, message=message, untouched=untouched,
                report=report, truth=truth, counts=counts, unreadable=unreadable, prompts=prompts,
                warnings=warnings)


def missing(names):
    """The warning of answers that the end of the input left out."""
    return re.escape("Avviso: l'ingresso e' finito durante le domande: valgono 0 le risposte mancanti (%s)"
                     % ", ".join(names))


# The circle's fit from a focal distance left at 0 ends on the other side of
# the family: b = sqrt(c*c - a*a) = 50 with c above a.
FLAT = (r"Avviso: curva 1: il semiasse maggiore \d+\.\d{9} non supera la distanza centro fuoco \d+\.\d{9}: "
        r"e' disegnata con i semiassi del rapporto, ma non e' un'ellisse della famiglia")
# A drawing whose one polyline the file ends in.
CUT = re.escape("Avviso: il file 'a.dxf' sembra troncato: l'ultima polilinea non ha SEQEND: la curva 1 potrebbe "
                "essere incompleta")
NAMES = ["X centro", "Y centro", "rotazione", "distanza centro fuoco", "semiasse maggiore 1"]


def eof_rows():
    """End of standard input at every prompt: the name, then each answer."""
    rows = [row("end of input at the file name", {}, b"", 2, "impossibile aprire il file '': file inesistente", ALL)]
    for given in range(len(ANSWERS_B)):
        answers = b"cerchio.dat\r\n" + b"".join(a + b"\r\n" for a in ANSWERS_B[:given])
        rows.append(row(f"end of input after {given} of 5 answers", {"cerchio.dat": pointlist(POINTS_B)}, answers,
                        0, None, NONE, truth=TRUTH_B, counts=[6], prompts=len(PROMPTS),
                        report=[PROMPTS[k] + b"     0.00000\r\n" for k in range(given, 5)],
                        warnings=[missing(NAMES[given:]), FLAT]))
    return rows


ROWS = [
    row("missing file", {}, b"manca.dat\r\n" + ANSWERS_A, 2, "'manca.dat': file inesistente", ALL),
    row("missing folder", {}, b"manca/punti.dat\r\n" + ANSWERS_A, 3, "'manca/punti.dat': cartella inesistente", ALL),
    row("folder given as the file", {"cartella.dxf": FOLDER}, b"cartella.dxf\r\n" + ANSWERS_A, 5,
        "e' una cartella", ALL),
    row("unreadable file", {"chiuso.dat": pointlist(POINTS_A)}, b"chiuso.dat\r\n" + ANSWERS_A, 5,
        "'chiuso.dat': accesso negato", ALL, unreadable="chiuso.dat"),
    row("comma decimal in an answer", {"a.dat": pointlist(POINTS_A)}, b"a.dat\r\n12,5\r\n", 106,
        "numero non valido '12,5' in ingresso standard, riga 2", COE_DXF, report=[b"File ingresso a.dat\r\n"]),
    row("word as the count", {"a.dat": b"venti punti\r\n1 2\r\n"}, b"a.dat\r\n" + ANSWERS_A, 106,
        "numero non valido 'venti' in file 'a.dat', riga 1", ALL),
    row("coordinate with a bad token", {"a.dat": b"3\r\n1 2\r\n3 4x\r\n5 6\r\n"}, b"a.dat\r\n" + ANSWERS_A, 106,
        "numero non valido '4x' in file 'a.dat', riga 3", ALL),
    row("comma-separated pair", {"a.dat": b"2\r\n1,2\r\n3,4\r\n"}, b"a.dat\r\n" + ANSWERS_A, 106,
        "numero non valido '1,2'", ALL),
    row("1e5000 as a coordinate", {"a.dat": b"2\r\n1e5000 2\r\n3 4\r\n"}, b"a.dat\r\n" + ANSWERS_A, 106,
        "numero non valido '1e5000' in file 'a.dat', riga 2", ALL),
    row("1e5000 as an answer", {"a.dat": pointlist(POINTS_A)}, b"a.dat\r\n1e5000\r\n", 106,
        "numero non valido '1e5000' in ingresso standard", COE_DXF),
    row("bad X in a DXF vertex", {"a.dxf": DXF_HEAD + DXF_POLY + b"  0\r\nVERTEX\r\n 10\r\n1,5\r\n 20\r\n2\r\n" +
                                  DXF_TAIL}, b"a.dxf\r\n" + ANSWERS_A, 106, "numero non valido '1,5'", ALL),
    row("31 polylines", {"a.dxf": polylines(31)}, b"a.dxf\r\n" + ANSWERS_A, 201, "troppe curve", ALL),
    row("2001 vertices", {"a.dxf": vertices(2001)}, b"a.dxf\r\n" + ANSWERS_A, 201,
        "troppi punti nella curva 1", ALL),
    row("2001 pairs in a plain list", {"a.dat": pointlist([(1, 2)] * 2001)}, b"a.dat\r\n" + ANSWERS_A, 201,
        "troppi punti nella curva 1", ALL),
    row("coefficient file announcing 101 values", {"a.coe": b"a.dat\r\n101\r\n" + b"1\r\n" * 101,
                                                   "a.dat": pointlist(POINTS_A)},
        b"a.coe\r\n", 201, "annuncia 101 valori", ALL),
    row("coefficient file naming a coefficient file", {"a.coe": b"b.coe\r\n1\r\n1\r\n"}, b"a.coe\r\n", 106,
        "nomina un altro file di coefficienti 'b.coe'", ALL),
    row("coefficient file naming a missing file", {"a.coe": b"manca.dat\r\n1\r\n1\r\n"}, b"a.coe\r\n", 2,
        "'manca.dat': file inesistente", ALL),
    row("empty DXF", {"a.dxf": DXF_HEAD + b"  0\r\nENDSEC\r\n  0\r\nEOF\r\n"}, b"a.dxf\r\n" + ANSWERS_A, 207,
        "nessun punto letto dal file 'a.dxf'", COE_DXF, report=[b"File ingresso a.dxf\r\n"]),
    row("DXF of LWPOLYLINE only", {"a.dxf": DXF_HEAD + b"  0\r\nLWPOLYLINE\r\n 90\r\n1\r\n 10\r\n1\r\n 20\r\n2\r\n"
                                   b"  0\r\nENDSEC\r\n  0\r\nEOF\r\n"}, b"a.dxf\r\n" + ANSWERS_A, 207,
        "contiene 1 entita' LWPOLYLINE", COE_DXF),
    row("count of 0", {"a.dat": b"0\r\n1 2\r\n"}, b"a.dat\r\n" + ANSWERS_A, 207, "nessun punto letto dal file 'a.dat'",
        COE_DXF, report=[b"Numero punti letti curva  1 0\r\n"]),
    row("DXF cut inside a vertex", {"a.dxf": DXF_A + b"  0\r\nVERTEX\r\n  8\r\n0\r\n 10\r\n1.5\r\n 20\r\n"},
        b"a.dxf\r\n" + ANSWERS_A, 0, None, NONE, truth=TRUTH_A, counts=[8], warnings=[CUT]),
    row("POLYLINE without SEQEND at the end of the file", {"a.dxf": DXF_A}, b"a.dxf\r\n" + ANSWERS_A, 0, None, NONE,
        truth=TRUTH_A, counts=[8], warnings=[CUT]),
    row("binary garbage as a DXF", {"a.dxf": GARBAGE}, b"a.dxf\r\n" + ANSWERS_A, 207, "nessun punto letto", COE_DXF),
    row("binary garbage as a plain list", {"a.dat": GARBAGE}, b"a.dat\r\n" + ANSWERS_A, 106,
        "numero non valido", ALL),
    row("0-byte DXF", {"a.dxf": b""}, b"a.dxf\r\n" + ANSWERS_A, 207, "nessun punto letto", COE_DXF),
    row("0-byte plain list", {"a.dat": b""}, b"a.dat\r\n" + ANSWERS_A, 207, "nessun punto letto", COE_DXF),
    row("file of only CR", {"a.dxf": b"\r" * 1000}, b"a.dxf\r\n" + ANSWERS_A, 207, "nessun punto letto", COE_DXF),
    row("file of only LF", {"a.dat": b"\n" * 1000}, b"a.dat\r\n" + ANSWERS_A, 207, "nessun punto letto", COE_DXF),
    *eof_rows(),
    # No answer is longer than the longest path (4096 bytes): a longer
    # console line is refused as it comes, whatever it holds.
    row("answer line of 10 MB as the file name", {}, b"a" * TEN_MB + b".dat\r\n" + ANSWERS_A, 201,
        LONGLINE, ALL),
    row("answer line of 10 MB of digits", {"a.dat": pointlist(POINTS_A)}, b"a.dat\r\n" + b"1" * TEN_MB + b"\r\n",
        201, LONGLINE, COE_DXF),
    row("answer line of 10 MB of blanks before the number", {"cerchio.dat": pointlist(POINTS_B)},
        b"cerchio.dat\r\n" + b" " * TEN_MB + b"0\r\n0\r\n0\r\n0\r\n50\r\n", 201, LONGLINE, COE_DXF),
    row("answer line of 4096 blanks before the number", {"cerchio.dat": pointlist(POINTS_B)},
        b"cerchio.dat\r\n" + b" " * 4095 + b"0\r\n0\r\n0\r\n0\r\n50\r\n", 0, None, NONE, truth=TRUTH_B,
        counts=[6]),
    row("Ctrl-Z in the middle of a list", {"a.dat": pointlist(POINTS_C, 8)[:-2] + b"\x1a" + b"sporco\r\n" * 3},
        b"a.dat\r\n49\r\n1\r\n2\r\n29\r\n51\r\n", 0, None, NONE, truth=TRUTH_C, counts=[8],
        report=[b"   6  X       0.0000  Y       0.0000\r\n", b"   8  X       0.0000  Y       0.0000\r\n\r\n"],
        warnings=[re.escape("Avviso: il file 'a.dat' contiene meno punti di quanti ne annuncia (5 su 8): le "
                            "coordinate mancanti valgono 0")]),
    row("Ctrl-Z in the middle of a DXF", {"a.dxf": DXF_A + b"\x1a" + b"  0\r\nVERTEX\r\n 10\r\nx\r\n 20\r\ny\r\n"},
        b"a.dxf\r\n" + ANSWERS_A, 0, None, NONE, truth=TRUTH_A, counts=[8], warnings=[CUT]),
    row("Ctrl-Z in the answers", {"cerchio.dat": pointlist(POINTS_B)}, b"cerchio.dat\r\n0\r\n0\x1a\r\n7\r\n7\r\n7\r\n",
        0, None, NONE, truth=TRUTH_B, counts=[6], prompts=len(PROMPTS), warnings=[missing(NAMES[2:]), FLAT]),
]


def final_values(report):
    """The values of the report's final block, by the fixtures' keys."""
    final = Report(report.decode("latin-1").split("\r\n")).final
    return {"c": final["Distanza fuoco centro"], "x": final["Delta X"], "y": final["Delta Y"],
            "deg": final["Rotazione in gradi"], "a": final[("maggiore", 1)], "b": final[("minore", 1)]}


BYNAME = {r["name"]: r for r in ROWS}


def cases(rows, *more):
    """Parametrised cases of `rows` (each row's name, then what `more` gives
    for it: a list of further values per case)."""
    out = []
    for r in rows:
        if not more:
            out.append(pytest.param(r["name"], id=r["name"]))
            continue
        for extra in more[0](r):
            out.append(pytest.param(r["name"], extra, id=f"{r['name']}-{str(extra)[:40]}"))
    return out


FATALROWS = [r for r in ROWS if r["status"] != 0]
GOODROWS = [r for r in ROWS if r["status"] == 0]


@functools.cache
def outcome(orbilla, name):
    """The row's run in a folder of its inputs and the earlier run's files;
    None if it did not end within TIMEOUT."""
    r = BYNAME[name]
    if r["unreadable"] and os.geteuid() == 0:
        pytest.skip("run as root, every file is readable")
    with tempfolder(r["inputs"]) as folder:
        if r["unreadable"]:
            os.chmod(os.path.join(folder, r["unreadable"]), 0)
        place(folder, EARLIER)
        try:
            return run(orbilla, folder, r["answers"], timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return None


def result(orbilla, name):
    res = outcome(orbilla, name)
    assert res is not None, f"no end within {TIMEOUT} s"
    return res


@pytest.mark.parametrize("name", cases(ROWS))
def test_ends_with_its_status(orbilla, name):
    res = result(orbilla, name)
    assert res.rc == BYNAME[name]["status"], f"stderr: {res.errtext[:300]!r}"


@pytest.mark.parametrize("name, output", cases(ROWS, lambda r: sorted(r["untouched"])))
def test_the_earlier_file_the_failing_step_had_not_reached_is_kept(orbilla, name, output):
    assert result(orbilla, name).files.get(output) == EARLIER[output]


# The two Italian lines on the console, one short fault line on standard error.
@pytest.mark.parametrize("name", cases(FATALROWS))
def test_fatal_lines_on_the_console(orbilla, name):
    assert FATAL in result(orbilla, name).out


@pytest.mark.parametrize("name", cases(FATALROWS))
def test_one_fault_line_with_the_status(orbilla, name):
    err = result(orbilla, name).errtext
    status = BYNAME[name]["status"]
    assert err.startswith(f"Errore {status}: ") and err.endswith("\r\n") and err.count("\n") == 1, err[:300]


@pytest.mark.parametrize("name", cases(FATALROWS))
def test_fault_line_is_short(orbilla, name):
    assert len(result(orbilla, name).errtext) <= 1000


@pytest.mark.parametrize("name", cases(FATALROWS))
def test_fault_line_says_what_is_wrong(orbilla, name):
    err = result(orbilla, name).errtext
    assert BYNAME[name]["message"] in err, err[:300]


@pytest.mark.parametrize("name", cases(GOODROWS))
def test_standard_error_holds_the_warnings(orbilla, name):
    err = result(orbilla, name).errtext
    warnings = BYNAME[name]["warnings"]
    lines = err.split("\r\n")
    assert len(lines) == len(warnings) + 1 and not lines[-1] and all(
        re.fullmatch(w, g) for w, g in zip(warnings, lines)), \
        f"standard error {err[:600]!r}, expected lines matching {list(warnings)!r}"


@pytest.mark.parametrize("output", OUTPUTS)
@pytest.mark.parametrize("name", cases(GOODROWS))
def test_complete_run_writes_its_file(orbilla, name, output):
    assert result(orbilla, name).files.get(output) not in (None, EARLIER[output])


@pytest.mark.parametrize("name", cases(GOODROWS))
def test_complete_run_closes_its_drawing(orbilla, name):
    drawing = result(orbilla, name).files.get("orbilla.dxf")
    assert drawing and drawing.endswith(b"  0\r\nENDSEC\r\n  0\r\nEOF\r\n")


@pytest.mark.parametrize("output", OUTPUTS)
@pytest.mark.parametrize("name", cases(GOODROWS))
def test_complete_run_writes_no_nan_or_inf(orbilla, name, output):
    data = result(orbilla, name).files.get(output) or b""
    assert not any(bad in data.lower() for bad in (b"nan", b"inf"))


@pytest.mark.parametrize("name, fragment", cases(ROWS, lambda r: r["report"]))
def test_report_shows(orbilla, name, fragment):
    assert fragment in result(orbilla, name).files.get("orbilla.txt", b"")


@pytest.mark.parametrize("name, curve", cases(ROWS, lambda r: list(enumerate(r["counts"] or [], 1))))
def test_report_counts_the_points_of_the_curve(orbilla, name, curve):
    k, n = curve
    assert f"Numero punti letti curva {k:2d} {n}\r\n".encode() in result(orbilla, name).files.get("orbilla.txt", b"")


@pytest.mark.parametrize("name", cases([r for r in ROWS if r["prompts"]]))
def test_every_approximation_prompt_shown(orbilla, name):
    out = result(orbilla, name).out
    assert sum(out.count(p) for p in PROMPTS) == BYNAME[name]["prompts"]


@pytest.mark.parametrize("name, key", cases([r for r in ROWS if r["truth"]], lambda r: sorted(r["truth"])))
def test_fit_comes_back_to_the_fixtures_ellipse(orbilla, name, key):
    res = result(orbilla, name)
    assert res.rc == 0, res.errtext[:300]
    got = final_values(res.files.get("orbilla.txt", b""))
    want = BYNAME[name]["truth"][key]
    # Coordinates were rounded to 1e-6; the search stops when the RMS
    # improves by less than 1e-10.
    diff = got[key] - want
    if key == "deg":
        diff = (diff + 90) % 180 - 90
    assert abs(diff) <= 1e-3, f"fitted {key} = {got[key]}, the fixture's ellipse has {want}"
