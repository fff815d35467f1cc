"""What the end-to-end, interoperability and package tests share: orbilla
run in a folder, the CR LF line reader, the report read back, and an
ellipse model computed here in Python, independently of the program, to
check reports and drawings against.

Not a test itself (no test_ prefix); the fixtures are in conftest.py. ctest
puts tests/ and tests/reference on PYTHONPATH (tests/CMakeLists.txt)."""
import contextlib
import math
import os
import re
import shutil
import subprocess
import tempfile
from decimal import ROUND_HALF_EVEN, Decimal

# ---- orbilla in a folder ------------------------------------------------------

OUTPUTS = ("orbilla.txt", "orbilla.coe", "orbilla.dxf")
FATAL = b"ERRORE NON RECUPERABILE. TERMINO IL PROGRAMMA.\r\nPer uscire dal programma premere RETURN\r\n"
FOLDER = object()  # in a file table: a folder of that name, not a file
# Seconds after which a run that has not ended counts as blocked for good:
# far beyond what any run takes on a machine loaded several times over.
HANG = 600


def place(folder, files):
    """Writes `files` (name -> bytes, text written as it is with no line-end
    translation, or FOLDER) into `folder`."""
    for name, content in files.items():
        path = os.path.join(folder, name)
        if content is FOLDER:
            os.mkdir(path)
        elif isinstance(content, str):
            with open(path, "w", newline="") as f:
                f.write(content)
        else:
            with open(path, "wb") as f:
                f.write(content)


@contextlib.contextmanager
def tempfolder(files=None):
    """A fresh temporary folder holding `files` (as place writes them),
    removed afterwards."""
    with tempfile.TemporaryDirectory() as folder:
        place(folder, files or {})
        yield folder


def readback(folder, names=OUTPUTS):
    """The content of each of `names` that is a file in `folder`."""
    out = {}
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


class Run:
    """What a run left: exit status, console and standard error bytes (None
    where they went elsewhere) and the files read back."""

    def __init__(self, rc, out, err, files):
        self.rc, self.out, self.err, self.files = rc, out, err, files

    @property
    def errtext(self):
        return self.err.decode("latin-1")


def stdinbytes(answers):
    """Answers as bytes: given as bytes, as text, or as a list of lines that
    each get an LF."""
    if isinstance(answers, list):
        answers = "".join(a + "\n" for a in answers)
    return answers.encode("latin-1") if isinstance(answers, str) else answers


def run(command, folder, answers, timeout=HANG, read=OUTPUTS, **how):
    """Runs `command` (orbilla's path, or an argument list) in `folder` with
    `answers` (see stdinbytes) on standard input, capturing what `how` does
    not send elsewhere (stdout=, stderr=, preexec_fn= as for subprocess);
    reads back the files named in `read`. A run that takes longer than
    `timeout` seconds raises subprocess.TimeoutExpired: a guard against a
    run that blocks for good, never a measure of speed."""
    argv = [command] if isinstance(command, str) else list(command)
    how.setdefault("stdout", subprocess.PIPE)
    how.setdefault("stderr", subprocess.PIPE)
    p = subprocess.run(argv, cwd=folder, input=stdinbytes(answers), timeout=timeout, **how)
    return Run(p.returncode, p.stdout, p.stderr, readback(folder, read))


# The number of the read system call, by machine.
READ_SYSCALL = {"x86_64": 0, "aarch64": 63}


def readingconsole(pid):
    """True while process `pid` is blocked reading its standard input: its
    main thread asleep in read(0, ...), as /proc tells. Where /proc does not
    show the call, asleep at all (the programs tested here sleep only when
    they wait for the console)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    if state != "S":
        return False
    number = READ_SYSCALL.get(os.uname().machine)
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()
    except OSError:
        return True
    return number is None or call[:2] == [str(number), "0x0"]


def examplefolder(root, top):
    """Copies the regular files of examples/ into top/examples and makes
    top/run beside it, the folder the answer files expect to run in."""
    src = os.path.join(root, "examples")
    dst = os.path.join(top, "examples")
    os.mkdir(dst)
    for name in os.listdir(src):
        path = os.path.join(src, name)
        if os.path.isfile(path) and not os.path.islink(path):
            shutil.copy(path, dst)
    folder = os.path.join(top, "run")
    os.mkdir(folder)
    return folder


def answerfile(root, name):
    """The bytes of the shipped answer file `name`, as they are piped."""
    with open(os.path.join(root, "examples", name), "rb") as f:
        return f.read()


def runexample(binary, root, top, answers, timeout=HANG):
    """Runs orbilla in a fresh copy of the examples under `top` with the
    shipped answer file `answers` (or the answers themselves, as a list of
    lines); returns the run folder and the Run."""
    folder = examplefolder(root, top)
    keys = answerfile(root, answers) if isinstance(answers, str) else answers
    return folder, run(binary, folder, keys, timeout=timeout)


def companion(root, args, cwd, timeout=HANG, command=None):
    """Runs orbilla-dxf (the source tree's, or `command`) with `args` in
    `cwd`; returns the completed process, text output."""
    command = command or [os.path.join(os.path.abspath(root), "companion", "orbilla-dxf")]
    return subprocess.run(command + list(args), cwd=cwd, capture_output=True, text=True, timeout=timeout)


# ---- reading the program's texts back ---------------------------------------

def lineends(data):
    """What is wrong with the line ends of a text whose every line must end
    in CR LF: a list of faults, empty when there is none."""
    faults = []
    if not data.endswith(b"\r\n"):
        faults.append("the last line does not end in CR LF")
    if data.count(b"\n") != data.count(b"\r\n") or data.count(b"\r") != data.count(b"\r\n"):
        faults.append("a line end other than CR LF")
    return faults


def crlflines(data, what="text"):
    """The lines of `data` (bytes), which must all end in CR LF; raises
    ValueError naming `what` and the fault otherwise."""
    faults = lineends(data)
    if faults:
        raise ValueError(f"{what}: {'; '.join(faults)}")
    return data.decode("latin-1").split("\r\n")[:-1]


def readlines(path):
    """The lines of a file the program wrote, which must all end in CR LF."""
    with open(path, "rb") as f:
        return crlflines(f.read(), path)


def firstdifference(got, want):
    """Where two texts (bytes or str) first differ: the line number and the
    two lines with their ends, "<end of file>" past the last; None if equal."""
    gl, wl = got.splitlines(keepends=True), want.splitlines(keepends=True)
    end = "<end of file>" if isinstance(got, str) else b"<end of file>"
    for i in range(max(len(gl), len(wl))):
        x = gl[i] if i < len(gl) else end
        y = wl[i] if i < len(wl) else end
        if x != y:
            return i + 1, x, y
    return None


def rounded(value, decimals):
    """The decimal text of `value` rounded to `decimals`, as the program's
    fixed-notation writer gives it. Refuses values within 1e-9 of a
    rounding tie, where the last digit would depend on the binary value."""
    d = Decimal(repr(float(value))) if not isinstance(value, Decimal) else value
    step = Decimal(1).scaleb(-decimals)
    frac = (d / step) % 1
    if abs(abs(frac) - Decimal("0.5")) < Decimal("1e-9") / step:
        raise AssertionError(f"{value} is too close to a rounding tie at {decimals} decimals")
    return str(d.quantize(step, rounding=ROUND_HALF_EVEN))


ECHO_ROW = re.compile(r"^ {0,3}(\d+)  X +(-?\d+\.\d{4})  Y +(-?\d+\.\d{4})$")
LIST_ROW = re.compile(r"^ {0,2}(\d+) +(-?\d+\.\d{6}) +(-?\d+\.\d{6}) +(-?\d+\.\d{9})(  \*\*|  \*)?$")


class Report:
    """orbilla.txt read back: point counts, point echo, final values and
    the residual listing."""

    def __init__(self, lines):
        self.lines = lines
        self.counts = {}
        self.echo = {}
        self.final = {}
        self.listing = {}
        self.curvesqm = {}
        curve = None
        section = "head"
        for line in lines:
            m = re.match(r"^Numero punti letti curva +(\d+) (\d+)$", line)
            if m:
                self.counts[int(m.group(1))] = int(m.group(2))
                continue
            m = re.match(r"^Curva +(\d+)$", line)
            if m and section == "head":
                curve = int(m.group(1))
                self.echo[curve] = []
                continue
            m = ECHO_ROW.match(line)
            if m and section == "head" and curve is not None:
                self.echo[curve].append((m.group(2), m.group(3)))
                continue
            if line == "Valori finali parametri ellissi interpolanti":
                section = "final"
                continue
            if section == "final":
                m = re.match(r"^(Scarto quadratico medio|Distanza fuoco centro|Delta X|Delta Y|Rotazione in gradi)"
                             r" +(-?\d+\.\d+)$", line)
                if m:
                    self.final[m.group(1)] = float(m.group(2))
                    continue
                m = re.match(r"^Semiasse (maggiore|minore) +(\d+) +(-?\d+\.\d+)$", line)
                if m:
                    self.final[(m.group(1), int(m.group(2)))] = float(m.group(3))
                    continue
            m = re.match(r"^Punti sull'orbilla +(\d+)$", line)
            if m:
                section = "listing"
                curve = int(m.group(1))
                self.listing[curve] = []
                continue
            if section == "listing":
                m = LIST_ROW.match(line)
                if m:
                    mark = (m.group(5) or "").strip()
                    self.listing[curve].append((m.group(2), m.group(3), m.group(4), mark))
                    continue
                m = re.match(r"^SQM curva +(-?\d+\.\d{9})$", line)
                if m:
                    self.curvesqm[curve] = float(m.group(1))

    @property
    def sqm(self):
        return self.final["Scarto quadratico medio"]

    def family(self):
        """The fitted family from the final values block: focal distance,
        centre, rotation in radians, semi-major axes by curve."""
        c = self.final["Distanza fuoco centro"]
        cx = self.final["Delta X"]
        cy = self.final["Delta Y"]
        theta = math.radians(self.final["Rotazione in gradi"])
        axes = {key[1]: val for key, val in self.final.items() if isinstance(key, tuple) and key[0] == "maggiore"}
        return c, cx, cy, theta, axes


# ---- the example inputs, read independently of the program -----------------

def dxfcurves(path):
    """Vertices of each POLYLINE of a DXF file, as (x, y) pairs."""
    with open(path, newline="") as f:
        lines = f.read().split("\r\n")
    curves, entity, x = [], None, None
    for i in range(0, len(lines) - 1, 2):
        code, value = lines[i].strip(), lines[i + 1]
        if code == "0":
            entity = value
            if value == "POLYLINE":
                curves.append([])
        elif entity == "VERTEX" and code == "10":
            x = float(value)
        elif entity == "VERTEX" and code == "20":
            curves[-1].append((x, float(value)))
    return curves


def datcurves(path):
    """A count on the first line, then one X Y pair per line."""
    with open(path, newline="") as f:
        lines = f.read().split("\r\n")
    n = int(lines[0].split()[0])
    pts = [tuple(float(v) for v in line.split()) for line in lines[1:n + 1]]
    return [pts]


# ---- the ellipse model --------------------------------------------------------
#
# A family: focal distance, centre X and Y, and a rotation that turns the
# focal axis clockwise from +X when positive, with Y up as in a drawing.

def toworld(cx, cy, theta, p, q):
    """A point (p, q) of the ellipse frame in the drawing."""
    return (cx + p * math.cos(theta) + q * math.sin(theta), cy - p * math.sin(theta) + q * math.cos(theta))


def toframe(cx, cy, theta, x, y):
    """A point of the drawing in the ellipse frame: toworld undone."""
    dx, dy = x - cx, y - cy
    return (dx * math.cos(theta) - dy * math.sin(theta), dx * math.sin(theta) + dy * math.cos(theta))


def onellipse(cx, cy, theta, a, b, t):
    """The point of parametric angle t of the ellipse with semi-axes a, b."""
    return toworld(cx, cy, theta, a * math.cos(t), b * math.sin(t))


def _nearestonaxis(a, b, x):
    """Distance of (x, 0), x >= 0, from the ellipse with semi-axes a >= b > 0:
    inside the focal part of the axis the nearest point is off the axis."""
    if x < (a * a - b * b) / a:
        px = a * a * x / (a * a - b * b)
        return math.hypot(px - x, b * math.sqrt(max(0.0, 1 - (px / a) ** 2)))
    return abs(x - a)


def signeddistance(a, b, p, q):
    """Signed distance of frame point (p, q) from the ellipse with semi-axes
    a, b, positive outside; an ellipse with b = 0 is its focal segment.

    Folded into the first quadrant with the major axis on X, the nearest
    point (a*a*x/(s + a*a), b*b*y/(s + b*b)) has the s in (-b*b, inf) where
    (a*x/(s + a*a))**2 + (b*y/(s + b*b))**2 = 1, a decreasing function of s,
    bracketed by -b*b + b*y and -b*b + hypot(a*x, b*y): bisection on s. A
    different method from the program's own foot-point solver on purpose."""
    x, y = abs(p), abs(q)
    if a < b:
        a, b, x, y = b, a, y, x
    if b == 0:
        return math.hypot(max(x - a, 0.0), y)
    inside = (x / a) ** 2 + (y / b) ** 2 < 1
    if y == 0:
        dist = _nearestonaxis(a, b, x)
    elif x == 0:
        dist = abs(y - b)
    else:
        ax, by = a * x, b * y
        lo, hi = -b * b + by, -b * b + math.hypot(ax, by)
        # s near 0 (a point near the ellipse) would take a thousand halvings
        # to the last bit; a bracket of 1e-17 a*a puts the nearest point
        # within a few units in the last place of a.
        while hi - lo > 1e-17 * a * a:
            mid = 0.5 * (lo + hi)
            if mid <= lo or mid >= hi:
                break
            if (ax / (mid + a * a)) ** 2 + (by / (mid + b * b)) ** 2 > 1:
                lo = mid
            else:
                hi = mid
        s = 0.5 * (lo + hi)
        dist = math.hypot(a * a * x / (s + a * a) - x, b * b * y / (s + b * b) - y)
    return -dist if inside else dist


def near(p, q, tol):
    """Whether the points p and q are within tol of each other."""
    return math.hypot(p[0] - q[0], p[1] - q[1]) <= tol


def outline(cx, cy, theta, a, b, n=500):
    """The n outline points of an ellipse at equal steps of its parametric
    angle, starting at the end of the major axis, counter-clockwise in the
    frame."""
    return [onellipse(cx, cy, theta, a, b, 2 * math.pi * i / (n - 1)) for i in range(n)]


def ellipse(family, a, n, rng, noise, start=0.0, span=2 * math.pi):
    """n points of the ellipse with semi-major axis a of `family` (focal
    distance, centre X, centre Y, rotation in degrees, clockwise positive),
    at equal steps of the parametric angle, with Gaussian noise."""
    c, cx, cy, rot = family
    b = math.sqrt(a * a - c * c)
    th = math.radians(rot)
    pts = []
    for i in range(n):
        x, y = onellipse(cx, cy, th, a, b, start + span * i / n)
        pts.append((x + rng.gauss(0, noise), y + rng.gauss(0, noise)))
    return pts


# ---- fits of a known family, for the interoperability tests -----------------

def fitfamily(binary, folder, name, family, axes):
    """Runs orbilla in `folder` on the input `name`, starting a little off
    `family` and `axes`; returns (exit status, standard error, Report or None)."""
    c, cx, cy, rot = family
    answers = [name, str(cx - 2), str(cy + 2), str(rot - 5), str(c - 5)] + [str(a - 2) for a in axes]
    r = run(binary, folder, answers)
    if r.rc != 0:
        return r.rc, r.errtext, None
    return r.rc, r.errtext, Report(readlines(os.path.join(folder, "orbilla.txt")))


def familyfaults(rep, family, axes, tol, rottol):
    """How the fitted family departs from the one drawn, beyond `tol` on
    lengths and `rottol` degrees on the rotation: a list of texts, empty when
    it is recovered."""
    c, cx, cy, theta, fitted = rep.family()
    out = []
    if abs(cx - family[1]) > tol or abs(cy - family[2]) > tol:
        out.append(f"centre ({cx}, {cy}) against ({family[1]}, {family[2]})")
    if abs(c - family[0]) > tol:
        out.append(f"focal distance {c} against {family[0]}")
    if abs(rep.final["Rotazione in gradi"] - family[3]) > rottol:
        out.append(f"rotation {rep.final['Rotazione in gradi']} against {family[3]}")
    want = dict(enumerate(axes, start=1))
    if sorted(fitted) != sorted(want) or any(abs(fitted[k] - a) > tol for k, a in want.items()):
        out.append(f"semi-major axes {fitted} against {want}")
    return out


def shifted(folder, source, name, dx, dy, stretch):
    """A copy of the drawing `source` stretched upright by `stretch` and
    moved by (dx, dy), far from the origin: one that no page laid at the
    origin shows."""
    import ezdxf

    doc = ezdxf.readfile(source)
    for e in doc.modelspace():
        e.scale(1, stretch, 1)
        e.translate(dx, dy, 0)
    doc.saveas(os.path.join(folder, name))
