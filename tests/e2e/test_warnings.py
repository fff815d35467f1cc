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

Each input runs once for each way standard error goes, several at a time; every check
is a test of its own, parametrised over the inputs."""
import concurrent.futures
import os
import re

import pytest

from runs import OUTPUTS, run, tempfolder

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


NAMES = [r[0] for r in ROWS]
BYNAME = {r[0]: r for r in ROWS}


def runwith(orbilla, name, how):
    """Runs input `name` with standard error read, sent to /dev/full or
    closed: (exit status, console, standard error, files)."""
    _, files, answers, _ = BYNAME[name]
    with tempfolder(files) as folder:
        if how == "read":
            r = run(orbilla, folder, answers, timeout=600)
        elif how == "full":
            with open("/dev/full", "wb") as full:
                r = run(orbilla, folder, answers, timeout=600, stderr=full)
        else:
            # The shell closes it (2>&-) before it becomes the program: no
            # code of ours runs in the child, which threads would make unsafe.
            r = run(["/bin/sh", "-c", 'exec "$0" 2>&-', orbilla], folder, answers, timeout=600, stderr=None)
        return r.rc, r.out, r.err, r.files


@pytest.fixture(scope="module")
def runs(orbilla):
    """Every input with each way of standard error, several at a time (the
    1000 blocks take a while): (input, way) -> runwith's result."""
    keys = [(name, how) for name in NAMES for how in ("read", "full", "closed")]
    with concurrent.futures.ThreadPoolExecutor(max(1, min(len(keys), (os.cpu_count() or 2) // 2, 6))) as pool:
        return dict(zip(keys, pool.map(lambda key: runwith(orbilla, *key), keys)))


@pytest.mark.parametrize("name", NAMES)
def test_exit_status_0(runs, name):
    rc, _, err, _ = runs[name, "read"]
    assert rc == 0, err[-300:]


@pytest.mark.parametrize("name", NAMES)
def test_standard_error_holds_exactly_the_warnings(runs, name):
    lines = runs[name, "read"][2].decode("latin-1").split("\r\n")
    want = ["Avviso: " + w if w else None for w in BYNAME[name][3]] + [""]
    assert len(lines) == len(want) and all(w == g or (w is None and AXIS.match(g)) for g, w in zip(lines, want)), \
        f"standard error {lines!r}, expected {want!r}"


@pytest.mark.parametrize("name", NAMES)
def test_no_warning_on_standard_output(runs, name):
    assert b"Avviso" not in runs[name, "read"][1]


@pytest.mark.parametrize("name", NAMES)
def test_the_three_files_written(runs, name):
    out = runs[name, "read"][3]
    assert set(out) == set(OUTPUTS), f"files missing: {[k for k in OUTPUTS if k not in out]}"


@pytest.mark.parametrize("where", ["console", "report"])
def test_the_search_stops_after_1000_progress_blocks(runs, where):
    _, console, _, out = runs["1000 blocks", "read"]
    text = console if where == "console" else out.get("orbilla.txt", b"")
    assert text.count(b"Scarto quadratico medio           ") == 1000


@pytest.mark.parametrize("how", ["full", "closed"])
@pytest.mark.parametrize("name", NAMES)
def test_a_warning_that_cannot_be_written_changes_nothing_else(runs, name, how):
    rc, console, _, out = runs[name, "read"]
    rc2, console2, _, out2 = runs[name, how]
    changed = [k for k in OUTPUTS if out2.get(k) != out.get(k)] + (["console"] if console2 != console else [])
    assert (rc2, console2, out2) == (rc, console, out), f"exit status {rc2} (was {rc}), changed: {changed}"
