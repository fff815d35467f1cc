#!/usr/bin/python3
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

Usage: test_arithfault.py ORBILLA REPO_ROOT"""
import os
import sys

from pyharness import FATAL as FATALBYTES, check, finish, firstdifference, run, scratch

BINARY = os.path.abspath(sys.argv[1])
ROOT = os.path.abspath(sys.argv[2])
REFERENCE = os.path.join(ROOT, "tests", "reference", "orbilla_ref.py")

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


CASES = [
    {
        "name": "lista",
        "files": {"p.txt": "3\r\n21.746507696 14.602528379\r\n2.902881561 30.283727129\r\n"
                           "-19.698755359 24.097928794\r\n"},
        # Focal distance and semi-major axis alike: the start is a collapsed
        # ellipse.
        "answers": "p.txt\n-2\n5.490394E+00\n-139.73261675302646\n2.579995525\n2.579995525\n",
        "console": None,  # the reference's; its last lines are checked below
        "lines": 409,  # before the fatal lines, as an independent build gave them
    },
    {
        "name": "disegno",
        "files": {"volo.dxf": dxf([("1", "1E+2460"), ("1", "1E+4000"), ("1", "1E+2460")])},
        # -1.111e-05 cancels the start offset exactly; the rotation is the
        # decimal whose radians land next to -1.111e-05, 8e-25 from it.
        "answers": "volo.dxf\r\n-1.111e-05\r\n-1.111e-05\r\n-6.3655611039034458494e-4\r\n1e2460\r\n70\r\n",
        "console": DIALOGUE + "Errore in tsolve. dt=   1.570796327\r\n" + FATAL,
        "lines": 4,
    },
]


def run_in(command, case, cpus=None):
    with scratch(case["files"]) as folder:
        r = run(command, folder, case["answers"] + "\n", timeout=300, read=(),
                preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
    return r.rc, r.out.decode("latin-1"), r.errtext


def cpusets():
    """The first 1, 2 and 8 of the processors this process may use."""
    usable = sorted(os.sched_getaffinity(0))
    sizes = sorted({min(n, len(usable)) for n in (1, 2, 8)})
    return [set(usable[:n]) for n in sizes]


def main():
    for case in CASES:
        name = case["name"]
        rc, want, err = run_in(["/usr/bin/python3", REFERENCE], case)
        check(rc == 205, "%s: the reference exits with %d, not 205: %s" % (name, rc, err[-500:]))
        if case["console"] is not None:
            check(want == case["console"], "%s: the reference's console:\n%s" % (name, want))
        body = want[:len(want) - len(FATAL)] if want.endswith(FATAL) else want
        check(want.endswith(FATAL), "%s: the reference ends on the fatal lines" % name)
        check(body.count("\r\n") == case["lines"], "%s: %d console lines before the fatal ones, want %d"
              % (name, body.count("\r\n"), case["lines"]))
        if name == "lista":
            # A progress block is the last thing before the fatal lines.
            last = body.split("\r\n")[-8:]
            check(last[0].startswith("Scarto quadratico medio   ")
                  and last[5].startswith("Semiasse maggiore calcolato  1 ") and last[6:] == ["", ""],
                  "%s: the last lines before the fatal ones are not a progress block: %r" % (name, last))
            check("Errore in tsolve" not in body, "%s: a foot-point warning" % name)
        for cpus in cpusets():
            what = "%s on %d processor%s" % (name, len(cpus), "" if len(cpus) == 1 else "s")
            rc, got, err = run_in([BINARY], case, cpus)
            check(rc == 205, "%s: exit status %d, not 205: %s" % (what, rc, err[-500:]))
            check("Errore 205: errore aritmetico (overflow)" in err, "%s: fault report %r" % (what, err))
            check("nan" not in got, "%s: nan on the console" % what)
            diff = firstdifference(got, want)
            where = "differs first at line %d:\n  program:   %r\n  reference: %r" % diff if diff else ""
            check(got == want, "%s: the console %s" % (what, where))
            print("%s: %s" % (what, "same as the reference" if got == want else "DIFFERENT"))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
