"""An arithmetic fault ends the run at the first computation, in the order of
the sequential pass, that raised it: no console line after it, in particular
no foot-point warning with "nan" for its dt.

Two runs, each made by the program with 1, 2 and 8 processors to use (its
engine takes one thread per processor; fewer where the machine has fewer)
and by the reference (tests/reference), which traps the first faulting
operation itself. Every run must exit with 205, the status of an overflow,
and write the same console text:

- lista: the one-curve list whose fit runs off to a focal distance of
  -3.8e2455; at the next step its square overflows in the semi-axes, which
  come before the curve's points, so the last progress block is followed by
  the two fatal lines and nothing else.
- disegno: a DXF of three points on a family whose focal distance is 1e2460,
  started so that the centre is (0, 0) and the rotation 8e-25 rad after the
  start offset. Point 1 lies at (8.3e2435, b) in the ellipse frame, with b
  the semi-minor axis 1e2460 exactly: -b*y swamps a*x, every trial of the
  foot-point iteration rounds to pi/2, where g = a*x > 0, so for 101 steps
  only the upper end of the bracket moves, onto itself, and it warns with
  dt = pi/2. Point 2, at y = 1e4000, overflows in -b*y before its own warning;
  point 3, the same as point 1, would warn again. The console is therefore
  the dialogue, point 1's warning and the fatal lines, written out below.

Each run is made once (cached) and its checks are separate tests."""
import functools
import os

import pytest

from runs import FATAL as FATALBYTES, run, tempfolder
from program_texts import firstdifference

FATAL = FATALBYTES.decode("latin-1")  # the consoles are compared as text here

DIALOGUE = ("Programma per l'interpolazione di una o piu' ellissi\r\n"
            "Adattamento di ellissi concentriche e confocali a curve digitalizzate\r\n"
            "\r\n"
            # The prompts have no line end; the answers come from a pipe.
            "Immetti nome file ingresso (spline DXF) "
            "Coordinata approssimata X centro   "
            "Coordinata approssimata Y centro   "
            "Rotazione approssimata in gradi    "
            "Distanza approssimata centro fuoco "
            "Semiasse maggiore approssimato  1 ")


def dxf(points):
    lines = ["  0", "SECTION", "  2", "ENTITIES", "  0", "POLYLINE", "  8", "0"]
    for x, y in points:
        lines += ["  0", "VERTEX", "  8", "0", " 10", x, " 20", y]
    lines += ["  0", "SEQEND", "  0", "ENDSEC", "  0", "EOF"]
    return "\r\n".join(lines) + "\r\n"


CASES = {
    "lista": {
        "files": {"p.txt": "3\r\n21.746507696 14.602528379\r\n2.902881561 30.283727129\r\n"
                           "-19.698755359 24.097928794\r\n"},
        # Focal distance and semi-major axis alike: the start is a collapsed
        # ellipse.
        "answers": "p.txt\n-2\n5.490394E+00\n-139.73261675302646\n2.579995525\n2.579995525\n",
        "console": None,  # the reference's; its last lines are checked below
        "lines": 409,  # before the fatal lines, as an independent build gave them
    },
    "disegno": {
        "files": {"volo.dxf": dxf([("1", "1E+2460"), ("1", "1E+4000"), ("1", "1E+2460")])},
        # -1.111e-05 cancels the start offset exactly; the rotation is the
        # decimal whose radians land next to -1.111e-05, 8e-25 from it.
        "answers": "volo.dxf\r\n-1.111e-05\r\n-1.111e-05\r\n-6.3655611039034458494e-4\r\n1e2460\r\n70\r\n",
        "console": DIALOGUE + "Errore in tsolve. dt=   1.570796327\r\n" + FATAL,
        "lines": 4,
    },
}


def cpusets():
    """The first 1, 2 and 8 of the processors this process may use."""
    usable = sorted(os.sched_getaffinity(0))
    sizes = sorted({min(n, len(usable)) for n in (1, 2, 8)})
    return [tuple(usable[:n]) for n in sizes]


PROGRAM_RUNS = [pytest.param(name, cpus, id=f"{name}-{len(cpus)}cpu") for name in CASES for cpus in cpusets()]


@functools.cache
def run_in(command, name, cpus=None):
    """(exit status, console, standard error) of `command` on case `name`,
    limited to the processors `cpus`."""
    case = CASES[name]
    with tempfolder(case["files"]) as folder:
        r = run(list(command), folder, case["answers"] + "\n", timeout=300, read=(),
                preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
    return r.rc, r.out.decode("latin-1"), r.errtext


def reference(root, name):
    return run_in(("/usr/bin/python3", os.path.join(root, "tests", "reference", "orbilla_ref.py")), name)


def body(console):
    """The console before the fatal lines."""
    return console[:len(console) - len(FATAL)] if console.endswith(FATAL) else console


@pytest.mark.parametrize("name", CASES)
def test_reference_exits_with_overflow_status(root, name):
    rc, _, err = reference(root, name)
    assert rc == 205, err[-500:]


@pytest.mark.parametrize("name", CASES)
def test_reference_ends_on_the_fatal_lines(root, name):
    assert reference(root, name)[1].endswith(FATAL)


@pytest.mark.parametrize("name", CASES)
def test_reference_console_line_count(root, name):
    assert body(reference(root, name)[1]).count("\r\n") == CASES[name]["lines"]


@pytest.mark.parametrize("name", [n for n, case in CASES.items() if case["console"] is not None])
def test_reference_console_written_out(root, name):
    assert reference(root, name)[1] == CASES[name]["console"]


def test_reference_lista_last_lines_are_a_progress_block(root):
    last = body(reference(root, "lista")[1]).split("\r\n")[-8:]
    assert last[0].startswith("Scarto quadratico medio   "), last
    assert last[5].startswith("Semiasse maggiore calcolato  1 "), last
    assert last[6:] == ["", ""], last


def test_reference_lista_has_no_foot_point_warning(root):
    assert "Errore in tsolve" not in body(reference(root, "lista")[1])


@pytest.mark.parametrize("name, cpus", PROGRAM_RUNS)
def test_program_exits_with_overflow_status(orbilla, name, cpus):
    rc, _, err = run_in((orbilla,), name, cpus)
    assert rc == 205, err[-500:]


@pytest.mark.parametrize("name, cpus", PROGRAM_RUNS)
def test_program_reports_the_overflow(orbilla, name, cpus):
    assert "Errore 205: errore aritmetico (overflow)" in run_in((orbilla,), name, cpus)[2]


@pytest.mark.parametrize("name, cpus", PROGRAM_RUNS)
def test_program_writes_no_nan(orbilla, name, cpus):
    assert "nan" not in run_in((orbilla,), name, cpus)[1]


@pytest.mark.parametrize("name, cpus", PROGRAM_RUNS)
def test_program_console_is_the_reference_console(orbilla, root, name, cpus):
    got, want = run_in((orbilla,), name, cpus)[1], reference(root, name)[1]
    diff = firstdifference(got, want)
    assert got == want, "differs first at line %d:\n  program:   %r\n  reference: %r" % diff if diff else ""
