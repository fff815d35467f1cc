"""Write faults: a console that is closed or full, and a full disk under the
report, the coefficient file and the drawing. Each must end through the
fatal-error exit with the system's code for the failed write (32 for a
closed pipe, 28 for a full disk), never with a success status, and must
leave the files that the run had not reached yet as they were.

A full disk is a small tmpfs that the test mounts and fills, behind a
symlink with the output's name (the program refuses to write a result into
a device such as /dev/full); a second tmpfs fills up in the middle of the
drawing. Mounting needs root: elsewhere these cases are skipped.

Each way of failing is a parametrised case, which gathers every fault of its
run."""
import contextlib
import errno
import math
import os
import subprocess

import pytest

from runs import FATAL, OUTPUTS, place, run
from ellipse_model import onellipse

TIMEOUT = 300

EARLIER = {name: ("risultato precedente " + name + "\r\n").encode() for name in OUTPUTS}

# Eight points on the ellipse with centre (120, 85), rotation 25 degrees
# (clockwise, Y up), focal distance 30 and semi-major axis 60.
_B = math.sqrt(60 * 60 - 30 * 30)
_T = math.radians(25)
POINTS = [onellipse(120, 85, _T, 60, _B, t) for t in [0.3 + 2 * math.pi * i / 8 for i in range(8)]]
POINTLIST = ("8\r\n" + "".join(f"{x:.6f} {y:.6f}\r\n" for x, y in POINTS)).encode()
ANSWERS = b"punti.dat\r\n118\r\n86\r\n22\r\n28\r\n59\r\n"

# The coefficient file of these answers: the name, npar = 5, then par[1..5]
# (focal distance, centre X, centre Y, rotation in degrees, semi-major axis)
# with 9 decimals in 14 characters.
COEFFICIENTS = (b"punti.dat\r\n5\r\n  28.000000000\r\n 118.000000000\r\n  86.000000000\r\n"
                b"  22.000000000\r\n  59.000000000\r\n")


def prepare(folder, fullname=None, full=None):
    """The input and the earlier results; `fullname` a link into the full
    disk `full` instead."""
    place(folder, {"punti.dat": POINTLIST, **{n: c for n, c in EARLIER.items() if n != fullname}})
    if fullname:
        os.symlink(os.path.join(full, fullname), os.path.join(folder, fullname))


@contextlib.contextmanager
def tmpfs(folder, size):
    """A tmpfs of `size` mounted on `folder` while the block runs."""
    if os.geteuid() != 0:
        pytest.skip("not root: cannot mount")
    os.mkdir(folder)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder],
                      capture_output=True).returncode != 0:
        pytest.skip("mount refused")
    try:
        yield folder
    finally:
        subprocess.run(["umount", folder], check=True)


@pytest.fixture
def fulldisk(scratch):
    """A disk with no byte left: a new file can be made there, not written."""
    with tmpfs(os.path.join(scratch, "pieno"), "64k") as disk:
        fd = os.open(os.path.join(disk, "riempitivo"), os.O_WRONLY | os.O_CREAT)
        try:
            with pytest.raises(OSError) as filled:
                while True:
                    os.write(fd, b"x" * 4096)
        finally:
            os.close(fd)
        assert filled.value.errno == errno.ENOSPC
        yield disk


def content(folder, name):
    path = os.path.join(folder, name)
    if os.path.islink(path):
        return "link"
    return open(path, "rb").read() if os.path.isfile(path) else None


def run_closed_pipe(binary, folder):
    """Standard output is a pipe whose reading end is closed before the run."""
    r, w = os.pipe()
    os.close(r)
    try:
        r = run(binary, folder, ANSWERS, timeout=TIMEOUT, read=(), stdout=w)
    finally:
        os.close(w)
    return r.rc, b"", r.err


def run_pipe_closed_at_prompt(binary, folder):
    """The reader goes away once the first approximation prompt has shown."""
    p = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=folder)
    lines = ANSWERS.split(b"\r\n")
    p.stdin.write(lines[0] + b"\r\n")
    p.stdin.flush()
    seen = b""
    prompt = b"Coordinata approssimata X centro   "
    while prompt not in seen:
        chunk = os.read(p.stdout.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
    p.stdout.close()
    try:
        p.stdin.write(b"\r\n".join(lines[1:]))
        p.stdin.close()
    except BrokenPipeError:
        pass
    err = p.stderr.read()
    p.wait(timeout=TIMEOUT)
    return p.returncode, seen, err


def run_to(stdout):
    def runner(binary, folder):
        with open(stdout, "wb") as out:
            r = run(binary, folder, ANSWERS, timeout=TIMEOUT, read=(), stdout=out)
        return r.rc, b"", r.err
    return runner


def run_captured(binary, folder):
    r = run(binary, folder, ANSWERS, timeout=TIMEOUT, read=())
    return r.rc, r.out, r.err


def drawing_cut(folder, failures):
    d = content(folder, "orbilla.dxf")
    if not d or not d.startswith(b"  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"):
        failures.append("the drawing was not written as far as the disk allowed")
    elif d.endswith(b"EOF\r\n"):
        failures.append("the drawing is complete although the disk was full")


def report_started(folder, failures):
    t = content(folder, "orbilla.txt")
    if not t or b"File ingresso punti.dat\r\n" not in t:
        failures.append("the report was not written as far as the run got")


def coefficients_written(folder, failures):
    if content(folder, "orbilla.coe") != COEFFICIENTS:
        failures.append(f"coefficient file is {content(folder, 'orbilla.coe')!r}")


# name, how the run is made, full file, status, fault-line fragment,
# files that must keep their earlier content, further checks
ROWS = [
    ("console closed before the run", run_closed_pipe, None, 32, "'uscita standard': uscita chiusa",
     OUTPUTS, []),
    ("console closed at the first approximation prompt", run_pipe_closed_at_prompt, None, 32,
     "'uscita standard': uscita chiusa", ("orbilla.coe", "orbilla.dxf"), [report_started]),
    ("console on a full disk", run_to("/dev/full"), None, 28, "'uscita standard': disco pieno", OUTPUTS, []),
    ("report on a full disk", run_captured, "orbilla.txt", 28, "'orbilla.txt': disco pieno",
     ("orbilla.coe", "orbilla.dxf"), []),
    ("coefficient file on a full disk", run_captured, "orbilla.coe", 28, "'orbilla.coe': disco pieno",
     ("orbilla.dxf",), [report_started]),
    ("drawing on a full disk", run_captured, "orbilla.dxf", 28, "'orbilla.dxf': disco pieno", (),
     [report_started, coefficients_written]),
]


def faults(binary, row, folder):
    """Everything wrong with the run of `row` in `folder`."""
    name, how, fullname, status, message, untouched, extra = row
    failures = []
    try:
        code, out, err = how(binary, folder)
    except subprocess.TimeoutExpired:
        return [f"no end within {TIMEOUT} s"]
    text = err.decode("latin-1")
    if code == 0:
        failures.append("success status after a failed write")
    if code != status:
        failures.append(f"exit status {code}, expected {status}; stderr {text[:300]!r}")
    if not text.startswith(f"Errore {status}: ") or message not in text:
        failures.append(f"fault line {text[:300]!r} lacks 'Errore {status}: ...{message}'")
    if how is run_captured and FATAL not in out:
        failures.append("the two lines of the fatal-error exit are missing")
    for n in untouched:
        if content(folder, n) != EARLIER[n]:
            failures.append(f"{n} from the earlier run was replaced")
    for f in extra:
        f(folder, failures)
    return failures


@pytest.mark.parametrize("row", ROWS, ids=[r[0] for r in ROWS])
def test_write_fault(orbilla, scratch, request, row):
    full = request.getfixturevalue("fulldisk") if row[2] else None
    prepare(scratch, row[2], full)
    assert faults(orbilla, row, scratch) == []


def test_disk_filling_in_the_middle_of_the_drawing(orbilla, scratch):
    """A 64 KB disk that fills while the drawing (about 100 KB) is written."""
    with tmpfs(os.path.join(scratch, "disco"), "64k") as mnt:
        prepare(mnt)
        row = ("disk filling in the middle of the drawing", run_captured, None, 28, "'orbilla.dxf': disco pieno",
               (), [report_started, coefficients_written, drawing_cut])
        assert faults(orbilla, row, mnt) == []
