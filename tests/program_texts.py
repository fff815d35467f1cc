"""The program's texts read back, independently of the program: the CR LF
line reader, the first difference of two texts, the fixed-notation
rounding, and the report orbilla.txt read back."""
import math
import re
from decimal import ROUND_HALF_EVEN, Decimal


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
