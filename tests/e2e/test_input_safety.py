"""Inputs that used to lose data, hang or break the one-line fault report:
an input that is one of the run's own results, a name that is no regular
file, a file too large to be an input, a NUL in the typed name, a classic
drawing cut short, and the messages that must name their remedy.

Every refused run must end through the fatal-error exit with its status and
one fault line ending in CR LF on standard error, and leave the folder as it
was, byte for byte and without a new file. Runs that must not hang or grow
are watched for the work they do, not for the time they take on a machine
that may be loaded: a run that spends more processor time than any case
needs, or grows beyond a memory bound, is killed and fails its test. Only a
run that blocks (using no processor time) is ended by a wall clock, one so
generous that it never counts for a run that works."""
import fcntl
import math
import os
import socket
import subprocess
import time

import pytest

from runs import FATAL, OUTPUTS, companion, stdinbytes
from program_texts import Report, crlflines
from ellipse_model import onellipse

CPUTIME = 60  # seconds of processor time; the slowest case needs about 1
HANG = 600  # seconds of wall time without an end: a run blocked for good
MAXRSS = 1 << 30  # bytes; a run that grows beyond counts as reading without bound
LIMIT = 256 * 1024 * 1024  # the largest input file the program reads

EARLIER = {name: ("risultato precedente " + name + "\r\n").encode() for name in OUTPUTS}


def ellipsepoints(a, n, cx=120.0, cy=85.0, degrees=25.0, c=30.0):
    """n points round the ellipse of semi-major axis a of the family."""
    b = math.sqrt(a * a - c * c)
    theta = math.radians(degrees)
    return [tuple(round(v, 6) for v in onellipse(cx, cy, theta, a, b, 0.3 + 2 * math.pi * i / n)) for i in range(n)]


def vertex(x, y):
    return f"  0\r\nVERTEX\r\n  8\r\n0\r\n 10\r\n{x}\r\n 20\r\n{y}\r\n 30\r\n0.0\r\n".encode()


HEAD = b"  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"
POLY = b"  0\r\nPOLYLINE\r\n  8\r\n0\r\n 66\r\n     1\r\n"
SEQEND = b"  0\r\nSEQEND\r\n"
TAIL = b"  0\r\nENDSEC\r\n  0\r\nEOF\r\n"


def drawing(curves, tail=TAIL):
    return HEAD + b"".join(POLY + b"".join(vertex(x, y) for x, y in pts) + SEQEND for pts in curves) + tail


def pointlist(points, count=None):
    return (f"{len(points) if count is None else count}\r\n" + "".join(f"{x} {y}\r\n" for x, y in points)).encode()


ONE = [ellipsepoints(60, 8)]
DXF = drawing(ONE)
DAT = pointlist(ONE[0])
ANSWERS1 = b"118\r\n86\r\n22\r\n28\r\n59\r\n"


def snapshot(folder):
    """Every entry of `folder`: name -> bytes, or a mark for what is no file."""
    got = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            got[name] = ("link", os.readlink(path))
        elif os.path.isfile(path):
            with open(path, "rb") as f:
                got[name] = f.read()
        else:
            got[name] = ("other", os.stat(path).st_mode)
    return got


def rss(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def cputime(pid):
    """Seconds of processor time the process has used (user and system)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def watched(orbilla, folder, answers, cpu=CPUTIME, maxrss=MAXRSS):
    """Runs orbilla in `folder` with `answers` (or, given an open file, that
    file) as standard input; kills it and fails when it uses more than `cpu`
    seconds of processor time or holds more than `maxrss` bytes, or blocks
    for HANG seconds. (status, out, err)."""
    given = hasattr(answers, "fileno")
    p = subprocess.Popen([orbilla], cwd=folder, stdin=answers if given else subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    if not given:
        p.stdin.write(stdinbytes(answers))
        p.stdin.close()
    start, peak, used = time.monotonic(), 0, 0.0
    while p.poll() is None:
        peak, used = max(peak, rss(p.pid)), max(used, cputime(p.pid))
        if peak > maxrss or used > cpu or time.monotonic() - start > HANG:
            p.kill()
            p.wait()
            pytest.fail(f"run killed: {used:.1f} s of processor time, {peak >> 20} MiB")
        time.sleep(0.05)
    return p.returncode, p.stdout.read(), p.stderr.read()


def faultline(status, out, err, code):
    """The one fault line of a run that must have ended with `code`."""
    assert status == code, f"exit status {status}, expected {code}; stderr {err[:300]!r}"
    assert FATAL in out, "the two lines of the fatal-error exit are missing"
    lines = crlflines(err, "standard error")
    assert len(lines) == 1 and lines[0].startswith(f"Errore {code}: "), f"not one fault line: {err[:300]!r}"
    assert len(lines[0]) <= 1000, f"fault line of {len(lines[0])} characters"
    return lines[0]


def place(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        if isinstance(content, tuple):
            kind, target = content
            if kind == "symlink":
                os.symlink(target, path)
            else:
                os.link(os.path.join(folder, target), path)
        else:
            with open(path, "wb") as f:
                f.write(content)


# ---- the run never replaces its input -----------------------------------------

def coe(name, values=(30, 120, 85, 25, 60)):
    return f"{name}\r\n{len(values)}\r\n".encode() + b"".join(b"%14.9f\r\n" % v for v in values)


# files (in order; a tuple links to a name placed before), typed answers,
# fragments of the fault line
OVERWRITE = [
    ("drawing named orbilla.dxf", {"orbilla.txt": EARLIER["orbilla.txt"], "orbilla.dxf": DXF},
     b"orbilla.dxf\r\n" + ANSWERS1, ["il file d'ingresso 'orbilla.dxf' e' lo stesso file di orbilla.dxf"]),
    ("point list named orbilla.txt", {"orbilla.txt": DAT}, b"orbilla.txt\r\n" + ANSWERS1,
     ["il file d'ingresso 'orbilla.txt' e' lo stesso file di orbilla.txt"]),
    ("symbolic link to orbilla.dxf", {"orbilla.dxf": DXF, "curve.dxf": ("symlink", "orbilla.dxf")},
     b"curve.dxf\r\n" + ANSWERS1, ["'curve.dxf' e' lo stesso file di orbilla.dxf"]),
    ("hard link to orbilla.txt", {"orbilla.txt": DAT, "punti.dat": ("link", "orbilla.txt")},
     b"punti.dat\r\n" + ANSWERS1, ["'punti.dat' e' lo stesso file di orbilla.txt"]),
    ("point list linked to orbilla.coe", {"orbilla.coe": DAT, "punti.dat": ("symlink", "orbilla.coe")},
     b"punti.dat\r\n" + ANSWERS1, ["'punti.dat' e' lo stesso file di orbilla.coe"]),
    ("coefficient file naming orbilla.dxf", {"orbilla.dxf": DXF, "orbilla.coe": coe("orbilla.dxf")},
     b"orbilla.coe\r\n", ["il file di punti 'orbilla.dxf' nominato dal file di coefficienti 'orbilla.coe' e' lo "
                          "stesso file di orbilla.dxf", "correggere la prima riga"]),
    ("coefficient file naming a link to orbilla.txt",
     {"orbilla.txt": DAT, "punti.dat": ("symlink", "orbilla.txt"), "ripresa.coe": coe("punti.dat")},
     b"ripresa.coe\r\n", ["'punti.dat' nominato dal file di coefficienti 'ripresa.coe' e' lo stesso file di "
                          "orbilla.txt"]),
    ("coefficient file that is orbilla.txt", {"orbilla.txt": coe("a.dat"), "a.dat": DAT,
                                              "x.coe": ("symlink", "orbilla.txt")},
     b"x.coe\r\n", ["il file d'ingresso 'x.coe' e' lo stesso file di orbilla.txt"]),
]


@pytest.mark.parametrize("files, answers, fragments", [c[1:] for c in OVERWRITE], ids=[c[0] for c in OVERWRITE])
def test_an_input_that_is_a_result_is_refused_and_kept(orbilla, scratch, files, answers, fragments):
    place(scratch, files)
    before = snapshot(scratch)
    line = faultline(*watched(orbilla, scratch, answers), 208)
    for fragment in fragments:
        assert fragment in line, line
    assert "rinominarlo" in line and "in un'altra cartella" in line, line
    assert snapshot(scratch) == before, "the folder changed"


def test_rerunning_from_orbilla_coe_is_no_fault(orbilla, scratch):
    """The documented way to run again: read orbilla.coe, write it anew."""
    place(scratch, {"curve.dxf": DXF})
    status, _, err = watched(orbilla, scratch, b"curve.dxf\r\n" + ANSWERS1)
    assert (status, err) == (0, b"")
    first = snapshot(scratch)
    status, _, err = watched(orbilla, scratch, b"orbilla.coe\r\n")
    assert (status, err) == (0, b"")
    assert snapshot(scratch) == first, "the re-run gives the same files"


# ---- names that are no regular file ---------------------------------------------

def makefifo(folder, name):
    os.mkfifo(os.path.join(folder, name))


def makesocket(folder, name):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(os.path.join(folder, name))
    return s


# typed answers, what to make (name -> maker), status, fragment
NOTAFILE = [
    ("/dev/zero", b"/dev/zero\r\n" + ANSWERS1, {}, 5, "'/dev/zero': e' un dispositivo, non un file"),
    ("/dev/urandom", b"/dev/urandom\r\n" + ANSWERS1, {}, 5, "'/dev/urandom': e' un dispositivo, non un file"),
    ("/dev/null", b"/dev/null\r\n" + ANSWERS1, {}, 5, "'/dev/null': e' un dispositivo, non un file"),
    ("FIFO without a writer", b"tubo.dxf\r\n" + ANSWERS1, {"tubo.dxf": makefifo}, 5,
     "'tubo.dxf': e' una FIFO (pipe con nome), non un file"),
    ("FIFO as a point list", b"tubo.dat\r\n" + ANSWERS1, {"tubo.dat": makefifo}, 5, "'tubo.dat': e' una FIFO"),
    ("FIFO named by a coefficient file", b"a.coe\r\n", {"tubo.dat": makefifo}, 5, "'tubo.dat': e' una FIFO"),
    ("FIFO as the coefficient file", b"tubo.coe\r\n", {"tubo.coe": makefifo}, 5, "'tubo.coe': e' una FIFO"),
    ("socket", b"presa.dxf\r\n" + ANSWERS1, {"presa.dxf": makesocket}, 5, "'presa.dxf': e' un socket, non un file"),
    ("folder", b"cartella.dxf\r\n" + ANSWERS1, {"cartella.dxf": lambda f, n: os.mkdir(os.path.join(f, n))}, 5,
     "'cartella.dxf': e' una cartella, non un file"),
]


@pytest.mark.parametrize("answers, make, status, fragment", [c[1:] for c in NOTAFILE], ids=[c[0] for c in NOTAFILE])
def test_a_name_that_is_no_regular_file_is_refused_before_reading(orbilla, scratch, answers, make, status, fragment):
    place(scratch, {**EARLIER, "a.coe": coe("tubo.dat")})
    keep = [maker(scratch, name) for name, maker in make.items()]
    before = snapshot(scratch)
    line = faultline(*watched(orbilla, scratch, answers, cpu=20, maxrss=256 << 20), status)
    assert fragment in line, line
    assert snapshot(scratch) == before, "the folder changed"
    del keep


def makefolder(folder, name):
    os.mkdir(os.path.join(folder, name))


def makedevicelink(folder, name):
    os.symlink("/dev/null", os.path.join(folder, name))


# the result's name, what stands there, its kind as the fault line names it
NOTAFILEOUT = [
    ("orbilla.txt", makefifo, "e' una FIFO (pipe con nome), non un file"),
    ("orbilla.coe", makefifo, "e' una FIFO (pipe con nome), non un file"),
    ("orbilla.dxf", makefifo, "e' una FIFO (pipe con nome), non un file"),
    ("orbilla.dxf", makesocket, "e' un socket, non un file"),
    ("orbilla.txt", makefolder, "e' una cartella, non un file"),
    ("orbilla.coe", makedevicelink, "e' un dispositivo, non un file"),
]


@pytest.mark.parametrize("name, make, kind", NOTAFILEOUT,
                         ids=[f"{n} {m.__name__[4:]}" for n, m, _ in NOTAFILEOUT])
def test_a_result_name_that_is_no_regular_file_is_refused_before_writing(orbilla, scratch, name, make, kind):
    """Refused before the greeting, nothing written (a FIFO's reader gets no
    byte), and the folder free again at once: the run after it works."""
    place(scratch, {**{n: c for n, c in EARLIER.items() if n != name}, "curve.dxf": DXF})
    keep = make(scratch, name)
    reader = os.open(os.path.join(scratch, name), os.O_RDONLY | os.O_NONBLOCK) if make is makefifo else None
    before = snapshot(scratch)
    status, out, err = watched(orbilla, scratch, b"curve.dxf\r\n" + ANSWERS1, cpu=20)
    line = faultline(status, out, err, 5)
    assert line == f"Errore 5: impossibile creare il file '{name}': {kind}"
    assert out == FATAL, f"the refused run printed {out[:200]!r}"
    assert snapshot(scratch) == before, "the folder changed"
    if reader is not None:
        assert os.read(reader, 1) == b"", "the FIFO received the results"
        os.close(reader)
    if keep is not None:
        keep.close()
    path = os.path.join(scratch, name)
    if make is makefolder:
        os.rmdir(path)
    else:
        os.unlink(path)
    status, _, err = watched(orbilla, scratch, b"curve.dxf\r\n" + ANSWERS1)
    assert (status, err) == (0, b"")


# The longest console line: the longest path the system opens.
ANSWER = 4096
PIPE = 64 * 1024  # what the program reads at once
F_GETPIPE_SZ = 1032  # Linux's fcntl command for a pipe's capacity


def endless(orbilla, folder, byte, cap):
    """Runs orbilla with a console line of `byte` that never ends, fed
    through a pipe until the run ends or `cap` bytes were taken. (status,
    out, err, bytes the pipe took, the pipe's capacity, peak resident bytes,
    processor seconds)."""
    p = subprocess.Popen([orbilla], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    chunk, taken = byte * PIPE, 0
    capacity = fcntl.fcntl(p.stdin.fileno(), F_GETPIPE_SZ)
    try:
        while taken < cap:
            p.stdin.write(chunk)
            p.stdin.flush()
            taken += len(chunk)
    except BrokenPipeError:
        pass
    try:
        p.stdin.close()
    except BrokenPipeError:
        pass
    out, err = p.stdout.read(), p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, out, err, taken, capacity, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime


@pytest.mark.parametrize("byte", [b"x", b"\0"], ids=["a name without end", "NULs without end"])
def test_a_console_line_without_end_is_refused_unbuffered(orbilla, scratch, byte):
    """A console that never ends its line (/dev/zero as the console gives
    NULs, which are separators before a number): refused once the line is
    longer than any answer, having read a few chunks, not the line."""
    place(scratch, EARLIER)
    before = snapshot(scratch)
    status, out, err, taken, capacity, peak, cpu = endless(orbilla, scratch, byte, 64 * PIPE)
    line = faultline(status, out, err, 201)
    assert line == (f"Errore 201: riga di oltre {ANSWER} byte in ingresso standard, piu' lunga di qualunque "
                    "risposta (un nome di file, un numero)")
    # The name line, then the wait for RETURN: two reads of the program, and
    # what the pipe holds besides.
    assert taken <= 2 * PIPE + capacity, f"{taken} bytes taken from the console"
    assert peak < 64 << 20, f"{peak >> 20} MiB resident"
    assert cpu < 10, f"{cpu:.1f} s of processor time"
    assert snapshot(scratch) == before


@pytest.mark.parametrize("size, status, fragment", [
    (LIMIT + 1, 201, f"'grande.dxf' e' troppo grande per un file d'ingresso ({LIMIT + 1} byte, al massimo {LIMIT})"),
    (8 * LIMIT, 201, f"({8 * LIMIT} byte, al massimo {LIMIT})"),
], ids=["one byte over", "2 GiB"])
def test_a_file_beyond_the_input_limit_is_refused_unread(orbilla, scratch, size, status, fragment):
    # A sparse file: its size is what counts, and no disk is spent.
    place(scratch, EARLIER)
    with open(os.path.join(scratch, "grande.dxf"), "wb") as f:
        f.truncate(size)
    names = sorted(os.listdir(scratch))
    line = faultline(*watched(orbilla, scratch, b"grande.dxf\r\n" + ANSWERS1, cpu=20, maxrss=128 << 20),
                     status)
    # prepara refuses such a file too: the line must not send the user there.
    assert fragment in line and "esportare solo le curve da adattare" in line and "prepara" not in line, line
    for name in OUTPUTS:
        with open(os.path.join(scratch, name), "rb") as f:
            assert f.read() == EARLIER[name], f"{name} replaced"
    assert sorted(os.listdir(scratch)) == names and os.path.getsize(os.path.join(scratch, "grande.dxf")) == size


# ---- a NUL in the typed name -------------------------------------------------------

# The part before the NUL names a file that exists and would be read.
NULNAMES = [
    ("NUL in the middle", b"punti.dat\x00altro.dat", "punti.dat\\0altro.dat"),
    ("NUL at the end", b"punti.dat\x00", "punti.dat\\0"),
    ("NUL then 3000 bytes", b"vuoto.dat\x00" + b"x" * 3000 + b"t", "vuoto.dat\\0" + "x" * 189 + "..."),
    ("NUL at the cut", b"x" * 199 + b"\x00" + b"y" * 50 + b".dat", "x" * 199 + "..."),
    ("other control bytes shown as they are", b"punti.dat\x00\x01\x1b[2J.dat", "punti.dat\\0\x01\x1b[2J.dat"),
]


@pytest.mark.parametrize("typed, shown", [c[1:] for c in NULNAMES], ids=[c[0] for c in NULNAMES])
def test_a_nul_in_the_name_is_refused_and_shown(orbilla, scratch, typed, shown):
    place(scratch, {**EARLIER, "punti.dat": DAT, "vuoto.dat": b"0\r\n", "x" * 199: DAT})
    before = snapshot(scratch)
    line = faultline(*watched(orbilla, scratch, typed + b"\r\n" + ANSWERS1), 2)
    assert line == (f"Errore 2: impossibile aprire il file '{shown}': il nome contiene un byte NUL "
                    "(mostrato come \\0), che nessun nome di file contiene")
    assert snapshot(scratch) == before, "the folder changed"


def test_a_nul_in_the_name_a_coefficient_file_holds_is_refused(orbilla, scratch):
    place(scratch, {"punti.dat": DAT, "a.coe": b"punti.dat\x00x.dat\r\n1\r\n30\r\n"})
    line = faultline(*watched(orbilla, scratch, b"a.coe\r\n"), 2)
    assert "'punti.dat\\0x.dat': il nome contiene un byte NUL" in line, line
    assert not os.path.exists(os.path.join(scratch, "orbilla.txt"))


# ---- a classic drawing cut short ---------------------------------------------------

THREE = [ellipsepoints(a, 300) for a in (50, 60, 70)]
ANSWERS3 = b"118\r\n86\r\n22\r\n28\r\n49\r\n61\r\n70\r\n"


def heldvertices(data):
    """The vertices of each curve that `data` holds, counted here from the
    fixture's own layout: a vertex counts once a character of its Y is
    there (a Y cut short reads as the digits it kept)."""
    counts = []
    for part in data.split(POLY)[1:]:
        n = 0
        for v in part.split(b"  0\r\nVERTEX\r\n")[1:]:
            n += b" 20\r\n" in v and v.split(b" 20\r\n", 1)[1].strip() != b""
        counts.append(n)
    return counts


FULL = drawing(THREE)
SECOND_END = FULL.index(SEQEND, FULL.index(POLY, len(HEAD) + 1)) + len(SEQEND)
CUTS = [
    ("three quarters", FULL[:3 * len(FULL) // 4],
     "l'ultima polilinea non ha SEQEND: la curva 3 potrebbe essere incompleta"),
    ("inside a vertex of the second curve", FULL[:SECOND_END - 300],
     "l'ultima polilinea non ha SEQEND: la curva 2 potrebbe essere incompleta"),
    ("after the SEQEND of the second curve", FULL[:SECOND_END],
     "la sezione ENTITIES non finisce (mancano ENDSEC ed EOF): dopo la curva 2 potrebbero mancare altre curve"),
    ("before the final EOF only", FULL[:-len(b"  0\r\nEOF\r\n")], None),
    ("whole", FULL, None),
]


@pytest.mark.parametrize("data, warning", [c[1:] for c in CUTS], ids=[c[0] for c in CUTS])
def test_a_cut_drawing_is_read_as_before_and_warns(orbilla, scratch, data, warning):
    place(scratch, {"rilievo.dxf": data})
    counts = heldvertices(data)
    answers = ANSWERS3[:ANSWERS3.index(b"49")] + b"".join(b"%d\r\n" % a for a in (49, 61, 70)[:len(counts)])
    status, _, err = watched(orbilla, scratch, b"rilievo.dxf\r\n" + answers)
    assert status == 0, err
    want = [] if warning is None else [f"Avviso: il file 'rilievo.dxf' sembra troncato: {warning}"]
    assert (crlflines(err, "standard error") if err else []) == want
    with open(os.path.join(scratch, "orbilla.txt"), "rb") as f:
        report = Report(crlflines(f.read(), "orbilla.txt"))
    assert [report.counts[k] for k in sorted(report.counts)] == counts
    assert all(os.path.isfile(os.path.join(scratch, name)) for name in OUTPUTS)


# ---- messages that name their remedy ---------------------------------------------

def manylines(n, points=1):
    return drawing([[(1 + i, 2)] * points for i in range(n)])


LW = HEAD + b"  0\r\nLWPOLYLINE\r\n 90\r\n1\r\n 10\r\n1\r\n 20\r\n2\r\n" + TAIL
# files, typed answers, status, fragment, the companion option it names
REMEDIES = [
    ("31 polylines", {"a.dxf": manylines(31)}, b"a.dxf\r\n" + ANSWERS1, 201,
     "troppe curve nel file 'a.dxf': al massimo 30; 'orbilla-dxf prepara --layer' sceglie le curve da adattare",
     "--layer"),
    ("2001 vertices", {"a.dxf": drawing([[(1, 2)] * 2001])}, b"a.dxf\r\n" + ANSWERS1, 201,
     "troppi punti nella curva 1 del file 'a.dxf': al massimo 2000; 'orbilla-dxf prepara --dirada' tiene un punto "
     "ogni K", "--dirada"),
    ("2001 pairs", {"a.dat": pointlist([(1, 2)] * 2001)}, b"a.dat\r\n" + ANSWERS1, 201,
     "troppi punti nella curva 1 del file 'a.dat': al massimo 2000; 'orbilla-dxf prepara --dirada'", "--dirada"),
    ("LWPOLYLINE only", {"a.dxf": LW}, b"a.dxf\r\n" + ANSWERS1, 207,
     "oppure convertire il file con 'orbilla-dxf prepara', che legge le LWPOLYLINE", "prepara"),
    ("a count of 2147483647 holding 1", {"a.dat": pointlist([(1, 2)], 2147483647)}, b"a.dat\r\n" + ANSWERS1, 201,
     "il file 'a.dat' annuncia 2147483647 punti ma ne contiene 1: al massimo 2000; correggere il numero dei punti "
     "sulla prima riga", None),
    ("a count of 2001 holding 2000", {"a.dat": pointlist([(1, 2)] * 2000, 2001)}, b"a.dat\r\n" + ANSWERS1, 201,
     "il file 'a.dat' annuncia 2001 punti ma ne contiene 2000", None),
]


@pytest.fixture(scope="module")
def prepara_help(root):
    p = companion(root, ["prepara", "--help"], root)
    assert p.returncode == 0, p.stderr
    return p.stdout


@pytest.mark.parametrize("files, answers, status, fragment, option", [c[1:] for c in REMEDIES],
                         ids=[c[0] for c in REMEDIES])
def test_a_refusal_names_its_remedy(orbilla, scratch, prepara_help, files, answers, status, fragment, option):
    place(scratch, files)
    line = faultline(*watched(orbilla, scratch, answers), status)
    assert fragment in line, line
    if option:
        assert option in prepara_help, f"the companion has no {option}"


def test_a_removed_working_folder_is_named(orbilla, scratch):
    """The folder is removed while the run waits at its first question."""
    place(scratch, {"a.dat": DAT})
    work = os.path.join(scratch, "lavoro")
    os.mkdir(work)
    p = subprocess.Popen([orbilla], cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.rmdir(work)
    out, err = p.communicate(os.path.join(scratch, "a.dat").encode() + b"\r\n" + ANSWERS1, timeout=HANG)
    line = faultline(p.returncode, out, err, 2)
    assert line == ("Errore 2: impossibile creare il file 'orbilla.txt': la cartella di lavoro non esiste piu': "
                    "eseguire il programma in una cartella esistente")
