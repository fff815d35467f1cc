#!/usr/bin/python3
"""Warnings through the real program: one input for each kind of warning,
the exact lines on standard error, and standard output, the three files and
the exit status the same whether standard error is read, full (/dev/full)
or closed. A warning that cannot be written is lost, not a fault.

The search that stops after 1000 progress blocks is here because the
reference comparison (test_reference.py) cannot afford it: the input is a
list of 5 announced points of which 3 are there, the missing two read as
(0, 0), and no family of ellipses settles on those five points within 1000
checks. The other inputs are the smallest that show their warning; the
reference comparison checks the same kinds on fitted data byte for byte.

Usage: test_warnings.py <orbilla binary> <repository root>
"""

import os
import re
import sys

import pyharness
from pyharness import OUTPUTS, run, scratch

BINARY = os.path.abspath(sys.argv[1])
BLOCKS = ("Avviso: la ricerca si e' fermata dopo 1000 blocchi di avanzamento, non perche' lo scarto avesse "
          "smesso di migliorare; i valori finali non sono un minimo")


def dxf(curves, lwpolylines=0):
    lines = ["  0", "SECTION", "  2", "ENTITIES"]
    lines += ["  0", "LWPOLYLINE", " 90", "1", " 10", "1.0", " 20", "2.0"] * lwpolylines
    for pts in curves:
        lines += ["  0", "POLYLINE", "  8", "0"]
        for x, y in pts:
            lines += ["  0", "VERTEX", "  8", "0", " 10", repr(x), " 20", repr(y), " 30", "0.0"]
        lines += ["  0", "SEQEND"]
    lines += ["  0", "ENDSEC", "  0", "EOF"]
    return "\r\n".join(lines) + "\r\n"


# Six points near the ellipse with centre (0, 0), rotation 0, semi-axes 5
# and 3 (focal distance 4).
SIX = [(5.0, 0.0), (0.0, 3.0), (-5.0, 0.01), (0.0, -3.0), (3.0, 2.4), (-3.0, -2.39)]
ANSWERS = "0\r\n0\r\n0\r\n4\r\n"

ROWS = [
    # name, input files, answers, warning lines (without "Avviso: ")
    ("clean", {"sei.dat": "6\r\n" + "".join("%r %r\r\n" % p for p in SIX)}, "sei.dat\r\n" + ANSWERS + "5\r\n", []),
    ("1000 blocks", {"corta.dat": "5\r\n1 2\r\n3 1\r\n2 5\r\n"}, "corta.dat\r\n2\r\n3\r\n0\r\n1\r\n3\r\n",
     ["il file 'corta.dat' contiene meno punti di quanti ne annuncia (3 su 5): le coordinate mancanti valgono 0",
      BLOCKS[len("Avviso: "):]]),
    ("few points", {"tre.dat": "3\r\n1 2\r\n3 1\r\n2 5\r\n"}, "tre.dat\r\n2\r\n3\r\n0\r\n1\r\n3\r\n",
     ["numero di punti (3) minore del numero di parametri (5): l'adattamento non e' determinato dai dati"]),
    ("LWPOLYLINE beside POLYLINE", {"misto.dxf": dxf([SIX], lwpolylines=2)}, "misto.dxf\r\n" + ANSWERS + "5\r\n",
     ["il file 'misto.dxf' contiene anche entita' LWPOLYLINE (2), che non vengono lette: sono curve solo le "
      "POLYLINE"]),
    ("curve without points", {"vuota.dxf": dxf([SIX, []])}, "vuota.dxf\r\n" + ANSWERS + "5\r\n6\r\n",
     ["la curva 2 non ha punti: il suo semiasse maggiore non viene adattato"]),
    ("answers end", {"sei.dat": "6\r\n" + "".join("%r %r\r\n" % p for p in SIX)}, "sei.dat\r\n0\r\n0\r\n0\r\n5\r\n",
     ["l'ingresso e' finito durante le domande: valgono 0 le risposte mancanti (semiasse maggiore 1)",
      None]),  # the axis left at 0 ends below the focal distance: checked by its pattern
    ("short coefficient file", {"sei.dat": "6\r\n" + "".join("%r %r\r\n" % p for p in SIX),
                                "corto.coe": "sei.dat\r\n4\r\n4\r\n0\r\n0\r\n0\r\n"}, "corto.coe\r\n",
     ["il file di coefficienti ha meno valori che parametri (4 su 5): valgono 0 i valori mancanti (semiasse "
      "maggiore 1)", None]),
]
AXIS = re.compile(r"^Avviso: curva 1: il semiasse maggiore \d+\.\d{9} non supera la distanza centro fuoco "
                  r"\d+\.\d{9}: e' disegnata con i semiassi del rapporto, ma non e' un'ellisse della famiglia$")


def closestderr():
    os.close(2)


def runwith(files, answers, how):
    """Runs with standard error read, sent to /dev/full or closed."""
    with scratch(files) as folder:
        if how == "read":
            r = run(BINARY, folder, answers, timeout=600)
        elif how == "full":
            with open("/dev/full", "wb") as full:
                r = run(BINARY, folder, answers, timeout=600, stderr=full)
        else:
            r = run(BINARY, folder, answers, timeout=600, stderr=None, preexec_fn=closestderr)
        return r.rc, r.out, r.err, r.files


def checkrow(name, files, answers, warnings):
    failures = []
    rc, console, err, out = runwith(files, answers, "read")
    if rc != 0:
        failures.append(f"exit status {rc}: {err[-300:]!r}")
    lines = err.decode("latin-1").split("\r\n")
    want = ["Avviso: " + w if w else None for w in warnings] + [""]
    if len(lines) != len(want) or not all(w == g or (w is None and AXIS.match(g)) for g, w in zip(lines, want)):
        failures.append(f"standard error {lines!r}, expected {want!r}")
    if b"Avviso" in console:
        failures.append("a warning on standard output")
    if set(out) != set(OUTPUTS):
        failures.append(f"files missing: {[k for k in OUTPUTS if k not in out]}")
    if name == "1000 blocks":
        for what, text in (("console", console), ("report", out.get("orbilla.txt", b""))):
            n = text.count(b"Scarto quadratico medio           ")
            if n != 1000:
                failures.append(f"{what}: {n} progress blocks, not 1000")
    for how in ("full", "closed"):
        rc2, console2, _, out2 = runwith(files, answers, how)
        if (rc2, console2, out2) != (rc, console, out):
            changed = [k for k in OUTPUTS if out2.get(k) != out.get(k)] + (["console"] if console2 != console else [])
            failures.append(f"standard error {how}: exit status {rc2} (was {rc}), changed: {changed}")
    pyharness.row(name, failures)


def main():
    for row in ROWS:
        checkrow(*row)
    return pyharness.finish()


if __name__ == "__main__":
    sys.exit(main())
