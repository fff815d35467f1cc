#!/usr/bin/env python3
"""The first half of a run through the real program: answers piped on
standard input, in a fresh temporary folder; the report up to the echo of
the approximations, the coefficient file, the console up to the last prompt
and the exit status are compared with the fixtures in dialogue/, which were
written by hand (CR LF, labels and widths as the program must write them).

Usage: test_dialogue.py <orbilla binary> <repository root>
"""

import os
import shutil
import subprocess
import sys

import pyharness
from pyharness import FATAL, OUTPUTS, lineends, run, scratch

BINARY = os.path.abspath(sys.argv[1])
FIXTURES = os.path.join(os.path.abspath(sys.argv[2]), "tests", "e2e", "dialogue")

OLD_REPORT = b"rapporto di una corsa precedente\r\n"



def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


# The console up to the file-name prompt, the same in every run.
LIST_CONSOLE = fixture("lista.console")
GREETING = LIST_CONSOLE[: LIST_CONSOLE.index(b"(spline DXF) ") + len(b"(spline DXF) ")]


def dialogue(answers, inputs=(), extra=None, stdout=subprocess.PIPE):
    """Runs the program in a new folder holding the named fixtures (and the
    extra files given as name -> bytes); returns the Run, with every file
    it left there read back."""
    with scratch(extra) as tmp:
        for name in inputs:
            shutil.copy(os.path.join(FIXTURES, name), os.path.join(tmp, name))
        return run(BINARY, tmp, answers, stdout=stdout, read=set(os.listdir(tmp)) | set(OUTPUTS))


def check(label, condition, detail=""):
    pyharness.check(condition, label + (": " + detail if detail else ""))


def show(data, limit=400):
    return repr(data[:limit])


def check_normal_run(label, r, report, coef, console, prompts, warnings=b""):
    """A run that got past the approximations: report and console begin with
    the fixtures, the coefficient file equals its fixture, and standard
    error holds the warnings expected (none for a clean input)."""
    check(f"{label}: exit status 0", r.rc == 0, f"{r.rc} {r.err!r}")
    check(f"{label}: standard error", r.err == warnings, f"{r.err!r}")
    got = r.files.get("orbilla.txt", b"")
    check(f"{label}: report up to the approximations' echo", got.startswith(report),
          "\n got " + show(got[: len(report)], 2000) + "\nwant " + show(report, 2000))
    check(f"{label}: report lines end in CR LF", not lineends(got), str(lineends(got)))
    check(f"{label}: coefficient file", r.files.get("orbilla.coe") == coef, show(r.files.get("orbilla.coe", b"")))
    check(f"{label}: console up to the last prompt", r.out.startswith(console),
          "\n got " + show(r.out[: len(console)], 1000) + "\nwant " + show(console, 1000))
    # Nothing after the last prompt asks again.
    check(f"{label}: no further prompt", r.out[len(console):].count(b"approssimat") == 0)
    check(f"{label}: number of prompts", r.out.count(b"approssimat") == prompts)


def check_fatal(label, r, code, console, text):
    check(f"{label}: exit status {code}", r.rc == code, f"{r.rc} {r.err!r}")
    check(f"{label}: console ends with the two lines", r.out == console + FATAL, show(r.out, 1000))
    check(f"{label}: fault report on standard error",
          r.err.startswith(b"Errore %d: " % code) and r.err.endswith(b"\r\n") and r.err.count(b"\n") == 1
          and text in r.err, repr(r.err))
    check(f"{label}: no coefficient file", "orbilla.coe" not in r.files)
    check(f"{label}: no drawing", "orbilla.dxf" not in r.files)


# A plain list: remark after the count, a third column, a tab, an exponent,
# a pair split over two lines, two pairs on one line; the answers have an
# empty line and a remark.
r = dialogue(fixture("lista.risposte"), ["punti.dat"])
check_normal_run("plain list", r, fixture("lista.txt"), fixture("lista.coe"), LIST_CONSOLE, 5)

# A drawing with LF line ends, a LINE before the curves, a 3D polyline and an
# empty one; the answers end in LF alone, as typed on a terminal. The empty
# polyline's semi-major axis is never fitted: a warning says so.
r = dialogue(fixture("disegno.risposte"), ["curve.dxf"])
check_normal_run("drawing", r, fixture("disegno.txt"), fixture("disegno.coe"), fixture("disegno.console"), 6,
                 b"Avviso: la curva 2 non ha punti: il suo semiasse maggiore non viene adattato\r\n")

# The coefficient file names the point list; its values (one more than the
# run uses, one with a remark, one with an exponent) give the same report and
# coefficient file as typing them, and nothing is asked.
r = dialogue(fixture("ripresa.risposte"), ["punti.dat", "ripresa.coe"])
check_normal_run("coefficient file", r, fixture("lista.txt"), fixture("lista.coe"), GREETING, 0)
check("coefficient file: read file left as it was", r.files.get("ripresa.coe") == fixture("ripresa.coe"))

# A missing input: two lines, the wait (end of input), exit 2, and an
# earlier report left untouched.
r = dialogue(b"mancante.dat\r\n", extra={"orbilla.txt": OLD_REPORT})
check_fatal("missing file", r, 2, GREETING, b"mancante.dat")
check("missing file: earlier report untouched", r.files.get("orbilla.txt") == OLD_REPORT)

r = dialogue(b"nessuna/punti.dat\r\n\r\n", ["punti.dat"])
check_fatal("missing folder", r, 3, GREETING, b"nessuna/punti.dat")
check("missing folder: no report", "orbilla.txt" not in r.files)

# A decimal comma in a reply: the report already holds header and echo.
r = dialogue(b"punti.dat\r\n12,5\r\n", ["punti.dat"], {"orbilla.txt": OLD_REPORT})
check_fatal("decimal comma", r, 106, GREETING + b"Coordinata approssimata X centro   ", b"12,5")
header = fixture("lista.txt")
header = header[: header.index(b"Coordinata approssimata X")]
check("decimal comma: report holds header and echo", r.files.get("orbilla.txt") == header,
      show(r.files.get("orbilla.txt", b""), 2000))

# The wait for RETURN after a bad answer waits for a new line: the rest of
# the bad one does not count as the RETURN. The console stays open here, as
# a terminal would.
with scratch() as tmp:
    shutil.copy(os.path.join(FIXTURES, "punti.dat"), tmp)
    proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp)
    proc.stdin.write(b"punti.dat\n12,5 e altro\n")
    proc.stdin.flush()
    try:
        proc.wait(timeout=1.5)
        waited = False
    except subprocess.TimeoutExpired:
        waited = True
    try:
        proc.stdin.write(b"\n")
        proc.stdin.close()
    except BrokenPipeError:
        pass  # it did not wait: the check below says so
    proc.wait(timeout=30)
    check("bad answer: the exit waits for a new RETURN", waited)
    check("bad answer: exit 106 after the RETURN", proc.returncode == 106, str(proc.returncode))
    proc.stdout.close()
    proc.stderr.close()

# A comma in the point list itself: the list's name and line in the report.
r = dialogue(b"virgola.dat\r\n", extra={"virgola.dat": b"2\r\n1 2\r\n3,5 4\r\n", "orbilla.txt": OLD_REPORT})
check_fatal("decimal comma in the list", r, 106, GREETING, b"virgola.dat")
check("decimal comma in the list: line named", b"riga 3" in r.err, repr(r.err))
check("decimal comma in the list: earlier report untouched", r.files.get("orbilla.txt") == OLD_REPORT)

# No point at all: 207 right after the echo, before any prompt.
r = dialogue(b"vuoto.dat\r\n1\r\n2\r\n", extra={"vuoto.dat": b"0\r\n"})
check_fatal("no points", r, 207, GREETING, b"vuoto.dat")
check("no points: report ends with the echo", r.files.get("orbilla.txt", b"").endswith(
    b"File ingresso vuoto.dat\r\n\r\nNumero punti letti curva  1 0\r\n\r\nCurva  1\r\n\r\n\r\n"),
    show(r.files.get("orbilla.txt", b""), 1000))

# A coefficient file that names another one.
r = dialogue(b"ripresa.coe\r\n", extra={"ripresa.coe": b"altro.coe\r\n4\r\n1\r\n2\r\n3\r\n4\r\n"})
check_fatal("coefficient file naming another", r, 106, GREETING, b"altro.coe")

# A closed console: the first write fails with EPIPE, exit 32.
read_end, write_end = os.pipe()
os.close(read_end)
r = dialogue(b"punti.dat\r\n", ["punti.dat"], stdout=write_end)
os.close(write_end)
check("closed console: exit status 32", r.rc == 32, f"{r.rc} {r.err!r}")
check("closed console: fault report", r.err.startswith(b"Errore 32: "), repr(r.err))

sys.exit(pyharness.finish())
