"""The first half of a run through the real program: answers piped on
standard input, in a fresh temporary folder; the report up to the echo of
the approximations, the coefficient file, the console up to the last prompt
and the exit status are compared with the fixtures in dialogue/, which were
written by hand (CR LF, labels and widths as the program must write them).

Each run is made once (cached) and each of its checks is a test of its own."""
import functools
import os
import shutil
import subprocess
import time

import pytest

from runs import FATAL, OUTPUTS, readingconsole, run, tempfolder
from program_texts import lineends

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dialogue")

OLD_REPORT = b"rapporto di una corsa precedente\r\n"


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


# The console up to the file-name prompt, the same in every run.
LIST_CONSOLE = fixture("lista.console")
GREETING = LIST_CONSOLE[: LIST_CONSOLE.index(b"(spline DXF) ") + len(b"(spline DXF) ")]
# The report of the plain list up to the first approximation prompt's echo.
LIST_HEADER = fixture("lista.txt")[: fixture("lista.txt").index(b"Coordinata approssimata X")]


def dialogue(orbilla, answers, inputs=(), extra=None, stdout=subprocess.PIPE):
    """Runs the program in a new folder holding the named fixtures (and the
    extra files given as name -> bytes); returns the Run, with every file
    it left there read back."""
    with tempfolder(extra) as tmp:
        for name in inputs:
            shutil.copy(os.path.join(FIXTURES, name), os.path.join(tmp, name))
        return run(orbilla, tmp, answers, stdout=stdout, read=set(os.listdir(tmp)) | set(OUTPUTS))


def show(data, limit=400):
    return repr(data[:limit])


# ---- runs that get past the approximations ------------------------------------
#
# label: answers, fixtures copied, report and coefficient file expected,
# console up to the last prompt, number of prompts, standard error.
NORMAL = {
    # A plain list: remark after the count, a third column, a tab, an
    # exponent, a pair split over two lines, two pairs on one line; the
    # answers have an empty line and a remark.
    "plain list": (fixture("lista.risposte"), ["punti.dat"], fixture("lista.txt"), fixture("lista.coe"),
                   LIST_CONSOLE, 5, b""),
    # A drawing with LF line ends, a LINE before the curves, a 3D polyline and
    # an empty one; the answers end in LF alone, as typed on a terminal. The
    # empty polyline's semi-major axis is never fitted: a warning says so.
    "drawing": (fixture("disegno.risposte"), ["curve.dxf"], fixture("disegno.txt"), fixture("disegno.coe"),
                fixture("disegno.console"), 6,
                b"Avviso: la curva 2 non ha punti: il suo semiasse maggiore non viene adattato\r\n"),
    # The coefficient file names the point list; its values (one more than
    # the run uses, one with a remark, one with an exponent) give the same
    # report and coefficient file as typing them, and nothing is asked.
    "coefficient file": (fixture("ripresa.risposte"), ["punti.dat", "ripresa.coe"], fixture("lista.txt"),
                         fixture("lista.coe"), GREETING, 0, b""),
}


@functools.cache
def normal(orbilla, label):
    answers, inputs = NORMAL[label][:2]
    return dialogue(orbilla, answers, inputs)


@pytest.mark.parametrize("label", NORMAL)
def test_normal_run_exits_with_0(orbilla, label):
    r = normal(orbilla, label)
    assert r.rc == 0, r.err


@pytest.mark.parametrize("label", NORMAL)
def test_normal_run_standard_error(orbilla, label):
    assert normal(orbilla, label).err == NORMAL[label][6]


@pytest.mark.parametrize("label", NORMAL)
def test_normal_run_report_up_to_the_approximations_echo(orbilla, label):
    got, report = normal(orbilla, label).files.get("orbilla.txt", b""), NORMAL[label][2]
    assert got.startswith(report), "\n got " + show(got[: len(report)], 2000) + "\nwant " + show(report, 2000)


@pytest.mark.parametrize("label", NORMAL)
def test_normal_run_report_lines_end_in_crlf(orbilla, label):
    assert not lineends(normal(orbilla, label).files.get("orbilla.txt", b""))


@pytest.mark.parametrize("label", NORMAL)
def test_normal_run_coefficient_file(orbilla, label):
    assert normal(orbilla, label).files.get("orbilla.coe") == NORMAL[label][3]


@pytest.mark.parametrize("label", NORMAL)
def test_normal_run_console_up_to_the_last_prompt(orbilla, label):
    out, console = normal(orbilla, label).out, NORMAL[label][4]
    assert out.startswith(console), "\n got " + show(out[: len(console)], 1000) + "\nwant " + show(console, 1000)


@pytest.mark.parametrize("label", NORMAL)
def test_normal_run_asks_nothing_after_the_last_prompt(orbilla, label):
    assert normal(orbilla, label).out[len(NORMAL[label][4]):].count(b"approssimat") == 0


@pytest.mark.parametrize("label", NORMAL)
def test_normal_run_number_of_prompts(orbilla, label):
    assert normal(orbilla, label).out.count(b"approssimat") == NORMAL[label][5]


def test_coefficient_file_read_is_left_as_it_was(orbilla):
    assert normal(orbilla, "coefficient file").files.get("ripresa.coe") == fixture("ripresa.coe")


# ---- runs that end through the fatal-error exit -------------------------------
#
# label: answers, fixtures copied, extra files, exit status, console before
# the two fatal lines, a text the fault report must hold.
FATALRUNS = {
    # A missing input: two lines, the wait (end of input), exit 2, and an
    # earlier report left untouched.
    "missing file": (b"mancante.dat\r\n", (), {"orbilla.txt": OLD_REPORT}, 2, GREETING, b"mancante.dat"),
    "missing folder": (b"nessuna/punti.dat\r\n\r\n", ["punti.dat"], None, 3, GREETING, b"nessuna/punti.dat"),
    # A decimal comma in a reply: the report already holds header and echo.
    "decimal comma": (b"punti.dat\r\n12,5\r\n", ["punti.dat"], {"orbilla.txt": OLD_REPORT}, 106,
                      GREETING + b"Coordinata approssimata X centro   ", b"12,5"),
    # A comma in the point list itself: the list's name and line in the report.
    "decimal comma in the list": (b"virgola.dat\r\n", (),
                                  {"virgola.dat": b"2\r\n1 2\r\n3,5 4\r\n", "orbilla.txt": OLD_REPORT}, 106,
                                  GREETING, b"virgola.dat"),
    # No point at all: 207 right after the echo, before any prompt.
    "no points": (b"vuoto.dat\r\n1\r\n2\r\n", (), {"vuoto.dat": b"0\r\n"}, 207, GREETING, b"vuoto.dat"),
    "coefficient file naming another": (b"ripresa.coe\r\n", (),
                                        {"ripresa.coe": b"altro.coe\r\n4\r\n1\r\n2\r\n3\r\n4\r\n"}, 106,
                                        GREETING, b"altro.coe"),
}


@functools.cache
def fatal(orbilla, label):
    answers, inputs, extra = FATALRUNS[label][:3]
    return dialogue(orbilla, answers, inputs, extra)


@pytest.mark.parametrize("label", FATALRUNS)
def test_fatal_run_exit_status(orbilla, label):
    r = fatal(orbilla, label)
    assert r.rc == FATALRUNS[label][3], r.err


@pytest.mark.parametrize("label", FATALRUNS)
def test_fatal_run_console_ends_with_the_two_lines(orbilla, label):
    r = fatal(orbilla, label)
    assert r.out == FATALRUNS[label][4] + FATAL, show(r.out, 1000)


@pytest.mark.parametrize("label", FATALRUNS)
def test_fatal_run_fault_report_on_standard_error(orbilla, label):
    err, code, text = fatal(orbilla, label).err, FATALRUNS[label][3], FATALRUNS[label][5]
    assert err.startswith(b"Errore %d: " % code) and err.endswith(b"\r\n") and err.count(b"\n") == 1, err
    assert text in err, err


@pytest.mark.parametrize("label", FATALRUNS)
@pytest.mark.parametrize("name", ["orbilla.coe", "orbilla.dxf"])
def test_fatal_run_leaves_no_coefficient_file_nor_drawing(orbilla, label, name):
    assert name not in fatal(orbilla, label).files


# label, what orbilla.txt must hold afterwards (None: no report at all)
AFTERWARDS = [
    ("missing file", OLD_REPORT),
    ("missing folder", None),
    ("decimal comma", LIST_HEADER),
    ("decimal comma in the list", OLD_REPORT),
]


@pytest.mark.parametrize("label, report", AFTERWARDS, ids=[a[0] for a in AFTERWARDS])
def test_fatal_run_report_afterwards(orbilla, label, report):
    assert fatal(orbilla, label).files.get("orbilla.txt") == report, \
        show(fatal(orbilla, label).files.get("orbilla.txt", b""), 2000)


def test_decimal_comma_in_the_list_names_its_line(orbilla):
    err = fatal(orbilla, "decimal comma in the list").err
    assert b"riga 3" in err, err


def test_no_points_report_ends_with_the_echo(orbilla):
    report = fatal(orbilla, "no points").files.get("orbilla.txt", b"")
    echo = b"File ingresso vuoto.dat\r\n\r\nNumero punti letti curva  1 0\r\n\r\nCurva  1\r\n\r\n\r\n"
    assert report.endswith(echo), show(report, 1000)


# ---- the wait for RETURN and a closed console ---------------------------------

@pytest.fixture(scope="module")
def badanswer(orbilla, tmp_path_factory):
    """The wait for RETURN after a bad answer, with the console left open as
    a terminal would: whether the program, its fatal-error lines printed,
    went on to read the console again (rather than end), and its exit status
    after a new RETURN. Told from what the process does, not from how long
    it takes, so that a loaded machine cannot make it look as if it waited."""
    tmp = tmp_path_factory.mktemp("badanswer")
    shutil.copy(os.path.join(FIXTURES, "punti.dat"), tmp)
    proc = subprocess.Popen([orbilla], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp)
    proc.stdin.write(b"punti.dat\n12,5 e altro\n")
    proc.stdin.flush()
    shown = b""
    while FATAL not in shown:
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        shown += chunk
    waited = False
    while proc.poll() is None:
        if readingconsole(proc.pid):
            waited = True
            break
        time.sleep(0.01)
    try:
        proc.stdin.write(b"\n")
        proc.stdin.close()
    except BrokenPipeError:
        pass  # it did not wait: the test below says so
    proc.wait(timeout=600)
    proc.stdout.close()
    proc.stderr.close()
    return waited, proc.returncode


def test_bad_answer_exit_waits_for_a_new_return(badanswer):
    assert badanswer[0]


def test_bad_answer_exits_with_106_after_the_return(badanswer):
    assert badanswer[1] == 106


@pytest.fixture(scope="module")
def closedconsole(orbilla):
    """A closed console: the first write fails with EPIPE."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        return dialogue(orbilla, b"punti.dat\r\n", ["punti.dat"], stdout=write_end)
    finally:
        os.close(write_end)


def test_closed_console_exits_with_32(closedconsole):
    assert closedconsole.rc == 32, closedconsole.err


def test_closed_console_fault_report(closedconsole):
    assert closedconsole.err.startswith(b"Errore 32: "), closedconsole.err
