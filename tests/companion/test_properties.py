"""orbilla-dxf prepara and mostra on generated inputs: real drawings cut
short or with bytes changed (ASCII and binary) and sampled with any count,
step or thinning, point lists in random CSV
dialects with junk cells, drawings with nan, inf and huge coordinates, and
splines of odd degrees, knots and weights.

The property, for every input: exit status 0 with a valid output (a drawing
or list orbilla reads, within its 30 curves of 2000 points, all coordinates
finite; a complete drawing with finite extents; a PNG), or exit status 1
with exactly one line `orbilla-dxf: errore: ...` on standard error and no
file written, all under a 1 GiB address-space cap and a time-out.

Each example runs the companion once (about half a second, a picture about
one): the example counts below keep the whole file near a minute on an idle
machine, under two on a busy one."""
import io
import math
import os
import shutil
import tempfile

import ezdxf
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from capped import capped, refusal

SLOW = dict(suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large,
                                   HealthCheck.function_scoped_fixture])
MAXCURVE, MAXPT = 30, 2000


def block(msp):
    """A drawing as users bring them: every kind of curve prepara takes,
    beside things it skips, and a block reference."""
    doc = msp.doc
    msp.add_lwpolyline([(i, 0.02 * i * i) for i in range(30)], dxfattribs={"layer": "curve"})
    msp.add_polyline2d([(i, -i) for i in range(12)], dxfattribs={"layer": "curve"})
    msp.add_polyline3d([(i, i, i) for i in range(8)])
    msp.add_spline(fit_points=[(math.cos(t / 5), math.sin(t / 5), 0) for t in range(20)])
    msp.add_open_spline([(0, 0, 0), (10, 5, 0), (20, -5, 0), (30, 0, 0), (40, 3, 0)], degree=3)
    msp.add_circle((5, 5), 3)
    msp.add_arc((0, 0), 4, 10, 200)
    msp.add_ellipse((0, 0), major_axis=(6, 2, 0), ratio=0.5)
    msp.add_line((0, 0), (1, 1), dxfattribs={"layer": "quote"})
    msp.add_text("rilievo", dxfattribs={"layer": "cornice"})
    b = doc.blocks.new("pezzo")
    b.add_lwpolyline([(0, 0), (1, 2), (3, 1)])
    msp.add_blockref("pezzo", (50, 50))


def written(build, version, fmt="asc"):
    doc = ezdxf.new(version)
    build(doc.modelspace())
    if fmt == "bin":
        out = io.BytesIO()
        doc.write(out, fmt="bin")
        return out.getvalue()
    out = io.StringIO()
    doc.write(out)
    return out.getvalue().encode()


@pytest.fixture(scope="module")
def drawings(orbilla, root, tmp_path_factory):
    """Real drawings by name: the shipped examples, the drawing orbilla
    writes for one of them, and ezdxf's in three versions and both formats."""
    out = {}
    for name in ("rilievo.dxf", "duecurve.dxf"):
        with open(os.path.join(root, "examples", name), "rb") as f:
            out[name] = f.read()
    top = str(tmp_path_factory.mktemp("corsa"))
    from runs import runexample
    folder, r = runexample(orbilla, root, top, "duecurve.risposte")
    assert r.rc == 0, r.errtext
    out["orbilla.dxf"] = r.files["orbilla.dxf"]
    out["r12.dxf"] = written(lambda m: m.add_polyline2d([(i, i * i) for i in range(20)]), "R12")
    out["r2000.dxf"] = written(block, "R2000")
    out["r2018_bin.dxf"] = written(block, "R2018", "bin")
    out["r2000_bin.dxf"] = written(block, "R2000", "bin")
    return out


def valid(args, folder):
    """What is wrong with the output of a run that exited 0 (empty if nothing)."""
    path = os.path.join(folder, args[-1])
    if not os.path.isfile(path):
        return ["exit 0 but no output"]
    with open(path, "rb") as f:
        data = f.read()
    if args[-1].endswith(".png"):
        return [] if data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) > 100 else ["not a PNG"]
    if args[-1].endswith(".txt"):
        lines = data.split(b"\r\n")
        count = int(lines[0].split()[0])
        pts = [tuple(float(v) for v in line.split()) for line in lines[1:-1]]
        return [] if (lines[-1] == b"" and data.count(b"\n") == data.count(b"\r\n") and count == len(pts)
                      and 1 <= count <= MAXPT and all(len(p) == 2 and all(map(math.isfinite, p)) for p in pts)) \
            else ["a point list orbilla cannot read"]
    doc = ezdxf.readfile(path)
    if args[0] == "mostra":
        ext = [*doc.header["$EXTMIN"], *doc.header["$EXTMAX"]]
        return [] if all(map(math.isfinite, ext)) else [f"extents {ext}"]
    curves = doc.modelspace().query("POLYLINE")
    faults = []
    if not 1 <= len(curves) <= MAXCURVE:
        faults.append(f"{len(curves)} curves")
    for pl in curves:
        pts = [v.dxf.location for v in pl.vertices]
        if not 1 <= len(pts) <= MAXPT or not all(math.isfinite(c) for v in pts for c in v):
            faults.append(f"a curve of {len(pts)} points, finite: {all(math.isfinite(c) for v in pts for c in v)}")
    if data.count(b"\n") != data.count(b"\r\n"):
        faults.append("line ends other than CR LF")
    return faults


def holds(command, files, args):
    """Runs the companion on `files` (name -> bytes) with `args` in a fresh
    folder and asserts the property."""
    folder = tempfile.mkdtemp(prefix="orbilla-dxf-prop-")
    try:
        for name, content in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        p = capped(command, args, folder)
        if p.returncode == 0:
            faults = valid(args, folder)
            assert not faults, f"{args}: exit 0 with {faults}"
            return
        refusal(p)
        left = sorted(os.listdir(folder))
        assert left == sorted(files), f"{args}: refused, but left {sorted(set(left) - set(files))}"
    finally:
        shutil.rmtree(folder)


# ---- real drawings, cut short or with bytes changed -------------------------

def damaged(data, draw):
    """`data` cut at a random place, with a few bytes changed, or both."""
    how = draw(st.sampled_from(["cut", "flip", "both"]))
    if how in ("flip", "both"):
        data = bytearray(data)
        for _ in range(draw(st.integers(1, 8))):
            data[draw(st.integers(0, len(data) - 1))] = draw(st.integers(0, 255))
        data = bytes(data)
    if how in ("cut", "both"):
        data = data[:draw(st.integers(0, len(data)))]
    return data


FLAGS = st.lists(st.sampled_from([["--archi"], ["--blocchi"], ["--layer", "curve"]]), max_size=3, unique_by=tuple)
# Counts and steps from the ordinary to those that would fill any memory.
SAMPLING = st.one_of(st.just([]), st.integers(2, 10**12).map(lambda n: ["--punti", str(n)]),
                     st.floats(1e-12, 1e6).map(lambda d: ["--passo", repr(d)]))
THINNING = st.one_of(st.just([]), st.integers(1, 10**6).map(lambda k: ["--dirada", str(k)]))


@settings(max_examples=45, **SLOW)
@given(data=st.data())
def test_prepara_on_damaged_drawings_and_any_sampling(companion_command, drawings, data):
    name = data.draw(st.sampled_from(sorted(drawings)))
    source = damaged(drawings[name], data.draw) if data.draw(st.integers(0, 4)) else drawings[name]
    options = [*sum(data.draw(FLAGS), []), *data.draw(SAMPLING), *data.draw(THINNING)]
    out = data.draw(st.sampled_from(["out.dxf", "out.txt"]))
    holds(companion_command, {"in.dxf": source}, ["prepara", "in.dxf", *options, out])


@settings(max_examples=25, **SLOW)
@given(data=st.data())
def test_mostra_on_damaged_drawings(companion_command, drawings, data):
    name = data.draw(st.sampled_from(sorted(drawings)))
    source = damaged(drawings[name], data.draw)
    out = data.draw(st.sampled_from(["out.dxf", "out.png"]))
    holds(companion_command, {"orbilla.dxf": source}, ["mostra", "orbilla.dxf", out])


# ---- point lists in random dialects, with junk ------------------------------

JUNK = st.sampled_from(["", "x", "nan", "inf", "-inf", "1e999", "-", ".", "1,2,3", '"', "1.5.6", "0x10", "   ",
                        "\x00", "é", "1e-400", "+", "--1", "12,5"])
NUMBER = st.one_of(st.floats(allow_nan=True, allow_infinity=True), st.integers(-10**20, 10**20))


@settings(max_examples=30, **SLOW)
@given(data=st.data())
def test_prepara_on_point_lists(companion_command, data):
    sep = data.draw(st.sampled_from([",", ";", "\t", " ", "  "]))
    comma = sep != "," and data.draw(st.booleans())
    quote = data.draw(st.booleans())
    end = data.draw(st.sampled_from(["\n", "\r\n", "\r"]))
    width = data.draw(st.integers(1, 4))

    def cell(draw):
        if draw(st.integers(0, 9)) == 0:
            return draw(JUNK)
        text = repr(draw(NUMBER))
        text = text.replace(".", ",") if comma else text
        return f'"{text}"' if quote else text

    rows = [sep.join(cell(data.draw) for _ in range(width)) for _ in range(data.draw(st.integers(0, 25)))]
    if data.draw(st.booleans()):
        rows.insert(0, sep.join(data.draw(st.sampled_from(["x", "y", "X", "Y", "n", "z", "#"])) for _ in range(width)))
    if data.draw(st.booleans()):
        rows.insert(data.draw(st.integers(0, len(rows))), "# nota")
    text = end.join(rows) + data.draw(st.sampled_from(["", end]))
    encoding = data.draw(st.sampled_from(["utf-8", "latin-1", "utf-16"]))
    options = []
    if data.draw(st.booleans()):
        # One column for both is a wrong command line (status 2), not a refusal of the list.
        x = data.draw(st.integers(1, 5))
        options = ["--colonne", f"{x},{data.draw(st.integers(1, 5).filter(lambda y: y != x))}"]
    out = data.draw(st.sampled_from(["out.dxf", "out.txt"]))
    holds(companion_command, {"punti.csv": text.encode(encoding, "replace")},
          ["prepara", "punti.csv", *options, out])


# ---- drawings with odd numbers ----------------------------------------------

COORD = st.one_of(st.floats(-1e3, 1e3), st.sampled_from([math.nan, math.inf, -math.inf, 1e308, -1e308, 1e154, 1e100,
                                                         1e-320, 0.0]))


def spliced(tags):
    """An R2000 drawing whose one SPLINE holds `tags` (code, value) as
    written, since ezdxf refuses to make odd splines."""
    doc = ezdxf.new("R2000")
    doc.modelspace().add_open_spline([(0, 0, 0), (1, 1, 0), (2, 0, 0), (3, 1, 0)], degree=3)
    out = io.StringIO()
    doc.write(out)
    lines = out.getvalue().split("\n")
    start = lines.index("AcDbSpline", lines.index("SPLINE")) + 1
    end = lines.index("  0", start)
    lines[start:end] = [line for code, value in tags for line in (f"{code:>3}", repr(value))]
    return "\n".join(lines).encode()


@st.composite
def odd_spline(draw):
    degree = draw(st.one_of(st.integers(-2, 30), st.sampled_from([50, 1000, 2**31])))
    n = draw(st.integers(0, 12))
    control = [(draw(COORD), draw(COORD)) for _ in range(n)]
    regular = draw(st.booleans())
    if regular and degree >= 0:
        count = n + degree + 1
        knots = sorted(draw(st.lists(st.floats(0, 10), min_size=count, max_size=count))) if count <= 40 else []
    else:
        knots = draw(st.lists(st.one_of(st.floats(-10, 10), COORD), max_size=20))
    weights = draw(st.one_of(st.just([]), st.lists(st.one_of(st.floats(-1, 3), COORD), min_size=n, max_size=n),
                             st.lists(st.floats(0.1, 3), max_size=14)))
    fit = draw(st.one_of(st.just([]), st.lists(st.tuples(COORD, COORD), min_size=1, max_size=5)))
    tags = [(70, 4 if weights else 0), (71, degree), (72, len(knots)), (73, n), (74, len(fit))]
    tags += [(40, k) for k in knots] + [(41, w) for w in weights]
    for x, y in control:
        tags += [(10, x), (20, y), (30, 0.0)]
    for x, y in fit:
        tags += [(11, x), (21, y), (31, 0.0)]
    return spliced(tags)


@st.composite
def odd_curves(draw):
    """LWPOLYLINE, CIRCLE, ARC and ELLIPSE with odd coordinates and sizes."""
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    for _ in range(draw(st.integers(1, 3))):
        kind = draw(st.sampled_from(["lw", "circle", "arc", "ellipse"]))
        centre = (draw(COORD), draw(COORD))
        try:
            if kind == "lw":
                msp.add_lwpolyline([(draw(COORD), draw(COORD)) for _ in range(draw(st.integers(1, 6)))])
            elif kind == "circle":
                msp.add_circle(centre, draw(st.one_of(st.floats(0.001, 100), COORD)))
            elif kind == "arc":
                msp.add_arc(centre, draw(st.floats(0.001, 100)), draw(COORD), draw(COORD))
            else:
                msp.add_ellipse(centre, major_axis=(draw(COORD), draw(COORD), 0), ratio=draw(st.floats(0.01, 1)))
        except (ValueError, ZeroDivisionError):
            # ezdxf refuses to make some of them (a zero axis): the others are drawn.
            continue
    out = io.StringIO()
    doc.write(out)
    return out.getvalue().encode()


@settings(max_examples=35, **SLOW)
@given(source=st.one_of(odd_spline(), odd_curves()),
       how=st.sampled_from([["prepara", "--archi"], ["prepara", "--passo", "0.01", "--archi"], ["mostra-dxf"],
                            ["mostra-png"]]))
def test_odd_numbers_and_splines(companion_command, source, how):
    if how[0] == "prepara":
        args = [*how, "in.dxf", "out.dxf"]
    else:
        args = ["mostra", "in.dxf", "out.dxf" if how[0] == "mostra-dxf" else "out.png"]
    holds(companion_command, {"in.dxf": source}, args)
