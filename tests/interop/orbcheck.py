"""Shared pieces of the interoperability scripts: running orbilla in a
fresh folder, reading its report back, and an ellipse model computed here
in Python, independently of the program, to check the report and the
drawing against.

Not a test itself (no test_ prefix): the test_*.py scripts import it."""
import math
import os
import re
import shutil
import subprocess
from decimal import ROUND_HALF_EVEN, Decimal


class Checks:
    """Counts checks and collects failures; prints the closing line."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL:", what)
        return ok

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0


def run(binary, folder, answers, timeout=60):
    """Runs orbilla in `folder` with `answers` (one per line) on standard
    input; returns (exit status, console bytes, standard error text)."""
    text = "".join(a + "\n" for a in answers)
    p = subprocess.run([binary], cwd=folder, input=text.encode(), capture_output=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr.decode("latin-1")


def readlines(path):
    """The lines of a file the program wrote, which must all end in CR LF."""
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\r\n"):
        raise AssertionError(f"{path}: last line does not end in CR LF")
    parts = data.split(b"\r\n")[:-1]
    if any(b"\n" in p or b"\r" in p for p in parts):
        raise AssertionError(f"{path}: a line end other than CR LF")
    return [p.decode("latin-1") for p in parts]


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


def toworld(cx, cy, theta, p, q):
    """A point of the ellipse frame in the drawing: the focal axis turned
    clockwise from +X by a positive rotation."""
    return (cx + p * math.cos(theta) + q * math.sin(theta), cy - p * math.sin(theta) + q * math.cos(theta))


def toframe(cx, cy, theta, x, y):
    dx, dy = x - cx, y - cy
    return (dx * math.cos(theta) - dy * math.sin(theta), dx * math.sin(theta) + dy * math.cos(theta))


def signeddistance(a, b, p, q):
    """Signed distance of frame point (p, q) from the ellipse with semi-axes
    a, b: the nearest point found by a dense scan of the parameter and a
    Newton polish, positive outside. A different method from the program's
    own foot-point solver on purpose."""
    n = 4000
    best = min(range(n), key=lambda i: (a * math.cos(2 * math.pi * i / n) - p) ** 2
               + (b * math.sin(2 * math.pi * i / n) - q) ** 2)
    t = 2 * math.pi * best / n
    for _ in range(30):
        ct, st = math.cos(t), math.sin(t)
        # derivative of half the squared distance, and its derivative
        f = (a * ct - p) * (-a * st) + (b * st - q) * (b * ct)
        df = (a * st) ** 2 + (a * ct - p) * (-a * ct) + (b * ct) ** 2 + (b * st - q) * (-b * st)
        if df <= 0:
            break
        step = f / df
        t -= step
        if abs(step) < 1e-15:
            break
    dist = math.hypot(a * math.cos(t) - p, b * math.sin(t) - q)
    inside = (p / a) ** 2 + (q / b) ** 2 < 1 if b > 0 else False
    return -dist if inside else dist


def outline(cx, cy, theta, a, b, n=500):
    """The n outline points of an ellipse at equal steps of its parametric
    angle, starting at the end of the major axis, counter-clockwise in the
    frame."""
    pts = []
    for i in range(n):
        t = 2 * math.pi * i / (n - 1)
        pts.append(toworld(cx, cy, theta, a * math.cos(t), b * math.sin(t)))
    return pts



def copyexamples(root, top):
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


def answerlines(root, name):
    with open(os.path.join(root, "examples", name)) as f:
        return f.read().splitlines()


def runexample(binary, root, top, answers):
    """Runs orbilla in a fresh copy of the examples under `top` with the
    shipped answer file `answers`; returns (the run folder, exit status,
    console bytes, standard error text)."""
    folder = copyexamples(root, top)
    rc, console, err = run(binary, folder, answerlines(root, answers))
    return folder, rc, console, err


def companion(root, args, cwd, timeout=180, command=None):
    """Runs orbilla-dxf (the source tree's, or `command`) with `args` in
    `cwd`; returns the completed process, text output."""
    command = command or [os.path.join(os.path.abspath(root), "companion", "orbilla-dxf")]
    return subprocess.run(command + list(args), cwd=cwd, capture_output=True, text=True, timeout=timeout)


def ellipse(family, a, n, rng, noise, start=0.0, span=2 * math.pi):
    """n points of the ellipse with semi-major axis a of `family` (focal
    distance, centre X, centre Y, rotation in degrees, clockwise positive),
    at equal steps of the parametric angle, with Gaussian noise."""
    c, cx, cy, rot = family
    b = math.sqrt(a * a - c * c)
    th = math.radians(rot)
    pts = []
    for i in range(n):
        t = start + span * i / n
        x, y = toworld(cx, cy, th, a * math.cos(t), b * math.sin(t))
        pts.append((x + rng.gauss(0, noise), y + rng.gauss(0, noise)))
    return pts


def fitfamily(binary, folder, name, family, axes):
    """Runs orbilla in `folder` on the input `name`, starting a little off
    `family` and `axes`; returns (exit status, standard error, Report or None)."""
    c, cx, cy, rot = family
    answers = [name, str(cx - 2), str(cy + 2), str(rot - 5), str(c - 5)] + [str(a - 2) for a in axes]
    rc, _, err = run(binary, folder, answers)
    if rc != 0:
        return rc, err, None
    return rc, err, Report(readlines(os.path.join(folder, "orbilla.txt")))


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


def exampledrawings(t, binary, root, top):
    """Runs the two-curve example in a fresh copy under `top` (checked by
    `t`) and adds lontano.dxf beside its orbilla.dxf: the same drawing
    stretched upright and moved far from the origin. Returns the run folder."""
    folder, rc, _, err = runexample(binary, root, top, "duecurve.risposte")
    t.check(rc == 0, f"example run: exit status {rc}, {err.strip()}")
    shifted(folder, os.path.join(folder, "orbilla.dxf"), "lontano.dxf", 25000.0, -8000.0, 3.0)
    return folder
