"""The contract the program and the companion both write down, pinned pair
by pair: the constants are read from the C++ sources and set against the
companion's, so that a change on either side alone fails here.

- the capacity, 30 curves of 2000 points (src/model/tables.hpp);
- the report's lines (src/output/report.cpp, listpoints.cpp): a report of
  one curve is put together from the C++ writer's own texts and widths and
  read back by the companion's report reader;
- the drawing's layers (listpoints.cpp, drawellipse.cpp) against the
  pictures' palette;
- the coefficient file's layout (src/driver/coeffile.cpp) against the
  coefficient file writer: the name and count lines as the program writes
  them, each value a text that reads back as the same double.

The C++ is read, not compiled: the pieces looked for are the writer calls
`.put(...)`, `.line(...)`, `.endline()` and a few constants. A source that
no longer holds them in a form read here fails with the name of what was
looked for, rather than passing on nothing."""
import math
import os
import re
from dataclasses import dataclass
from typing import Dict, Iterator, List, Sequence, Tuple, Union

from orbilla_dxf.core import limits
from orbilla_dxf.model.family import Family
from orbilla_dxf.pictures.palette import LAYERS
from orbilla_dxf.readers.report import read_report
from orbilla_dxf.writers.coefficient_file import coefficient_file_text

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


# ---- reading the C++ sources

def source(relpath: str) -> str:
    """A C++ file without its comments (string literals kept whole)."""
    with open(os.path.join(ROOT, relpath), encoding="utf-8") as f:
        text = f.read()
    return re.sub(r'//[^\n]*|/\*.*?\*/|("(?:[^"\\\n]|\\.)*")|(\'(?:[^\'\\\n]|\\.)*\')',
                  lambda m: m.group(1) or m.group(2) or "", text, flags=re.DOTALL)


LITERAL = re.compile(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'')


def closing(text: str, start: int) -> int:
    """The index just past the bracket that closes the one at text[start]."""
    pairs = {"(": ")", "{": "}"}
    opening, close = text[start], pairs[text[start]]
    depth = 0
    i = start
    while i < len(text):
        ch = text[i]
        if ch in "\"'":
            quoted = LITERAL.match(text, i)
            assert quoted, f"an unclosed literal at {i}"
            i = quoted.end()
            continue
        if ch == opening:
            depth += 1
        elif ch == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    raise AssertionError(f"unbalanced {opening} at {start}")


def body(relpath: str, function: str) -> str:
    """The body of the function definition `function` in relpath."""
    text = source(relpath)
    m = re.search(r"\b" + function + r"\s*\([^;{}]*\)\s*(?:const\s*)?\{", text)
    assert m, f"{relpath}: no definition of {function}"
    return text[m.end() - 1:closing(text, m.end() - 1)]


def literal(token: str) -> str:
    """The text of a C++ string literal."""
    m = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', token.strip())
    assert m, f"not a string literal: {token}"
    return re.sub(r"\\(.)", lambda e: {"n": "\n", "r": "\r", "t": "\t"}.get(e.group(1), e.group(1)), m.group(1))


def constant(relpath: str, name: str) -> str:
    m = re.search(r"\bconstexpr\s+[\w:\s*]+?\b" + name + r"\s*=\s*([^;]+);", source(relpath))
    assert m, f"{relpath}: no constant {name}"
    return m.group(1).strip()


def arguments(call: str) -> List[str]:
    """The arguments of a call's text `f(a, g(b, c), d)`, split at the top level."""
    inner = call[call.index("(") + 1:-1]
    parts, depth, last = [], 0, 0
    for i, ch in enumerate(inner):
        if ch in "({":
            depth += 1
        elif ch in ")}":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(inner[last:i].strip())
            last = i + 1
    parts.append(inner[last:].strip())
    return [p for p in parts if p]


@dataclass(frozen=True)
class Piece:
    """A piece of a written line: a text, a real, a whole number, a value
    the test names (the C++ expression), or the end of the line."""
    kind: str        # text, real, int, name or end
    text: str = ""   # the text, or the expression of a named value
    width: int = 0
    decimals: int = 0


END = Piece("end")


def piece(expression: str) -> Piece:
    expression = expression.strip()
    if expression.startswith('"'):
        return Piece("text", literal(expression))
    if re.fullmatch(r"fmtreal\(.*\)", expression, re.DOTALL):
        args = arguments(expression)
        return Piece("real", width=int(args[1]), decimals=int(args[2]))
    if re.fullmatch(r"fmtint\(.*\)", expression, re.DOTALL):
        args = arguments(expression)
        return Piece("int", width=int(args[1]) if len(args) > 1 else 0)
    return Piece("name", expression)


def chains(code: str) -> List[List[Piece]]:
    """The writer chains of a stretch of code, in order: each is one
    `x.put(..).line(..).endline()` run of calls, as pieces."""
    found: List[List[Piece]] = []
    current: List[Piece] = []
    end = -1
    for m in re.finditer(r"\.(put|line|endline)\(", code):
        if end < 0 or code[end:m.start()].strip():
            if current:
                found.append(current)
            current = []
        close = closing(code, m.end() - 1)
        args = arguments(code[m.start():close])
        if m.group(1) in ("put", "line"):
            assert len(args) == 1, f"a writer call with {len(args)} arguments: {code[m.start():close]}"
            current.append(piece(args[0]))
        if m.group(1) in ("line", "endline"):
            current.append(END)
        end = close
    if current:
        found.append(current)
    return found


def render(pieces: Sequence[Piece], values: Iterator[Union[float, int]], names: Dict[str, str]) -> List[str]:
    """The lines a chain writes, its numbers taken in turn from values, its
    named pieces from names. A real is written in fixed notation, which is
    the writer's for every value used here (the number format itself is
    pinned below)."""
    lines, line = [], ""
    for p in pieces:
        if p.kind == "text":
            line += p.text
        elif p.kind == "real":
            line += f"{next(values):{p.width}.{p.decimals}f}"
        elif p.kind == "int":
            line += f"{next(values):{p.width}d}"
        elif p.kind == "name":
            assert p.text in names, f"the test does not know what {p.text!r} writes"
            line += names[p.text]
        else:
            lines.append(line)
            line = ""
    assert line == "", f"a chain that leaves its line open: {pieces}"
    return lines


# ---- the capacity

def test_capacity():
    assert (limits.MAX_CURVES, limits.MAX_POINTS) == (int(constant("src/model/tables.hpp", "maxcurve")),
                                                      int(constant("src/model/tables.hpp", "maxpt")))


# ---- the report, written from the C++ texts and read back

REPORT = "src/output/report.cpp"
LISTING = "src/output/listpoints.cpp"
# The parameter indices of the C++ and the names the companion's report
# reader gives the shared values.
SHARED = {"params::cxindex": "cx", "params::cyindex": "cy", "params::rotationindex": "rotation_deg_cw",
          "params::focusindex": "c"}


def point_classes() -> List[Tuple[str, str, int]]:
    """classify's (mark, layer, colour), from the largest residual down."""
    code = body(LISTING, "classify")
    found = [(literal(m.group(1)), literal(m.group(2)), int(m.group(3)))
             for m in re.finditer(r'return\s*\{\s*("[^"]*")\s*,\s*("[^"]*")\s*,\s*(\d+)\s*\}', code)]
    assert len(found) == 3, f"{LISTING}: classify's three classes, found {found}"
    return found


def approx_labels() -> Tuple[Dict[str, str], List[Piece]]:
    """approxlabel's label per shared index, and the pieces of a curve's."""
    code = body(REPORT, "approxlabel")
    cases = {m.group(1): literal(m.group(2))
             for m in re.finditer(r'case\s+(params::\w+)\s*:\s*return\s*("(?:[^"\\]|\\.)*")\s*;', code)}
    m = re.search(r"default\s*:\s*return\s+(.*?);", code, re.DOTALL)
    assert m, f"{REPORT}: approxlabel has no default"
    return cases, [piece(p) for p in re.split(r"\s\+\s", m.group(1))]


def header_lines(infile: str, npt: int) -> List[str]:
    names = {"title": literal(constant("src/output/report.hpp", "title")),
             "credit": literal(constant("src/output/report.hpp", "credit")), "infile": infile}
    # By how many numbers a chain writes: a curve's title (its number), its
    # count of points (number, count), a point's echo (number, X, Y). The
    # reader passes over the echo, so one row stands for all.
    values: Dict[int, List[float]] = {0: [], 1: [1], 2: [1, npt], 3: [1, 7.25, -3.5]}
    lines = []
    for c in chains(body(REPORT, "writeheader")):
        lines += render(c, iter(values[sum(p.kind in ("real", "int") for p in c)]), names)
    return lines


def approx_lines(start: Dict[str, float], a: float) -> List[str]:
    code = body(REPORT, "writeapprox")
    m = re.search(r"for\s*\(\s*int\s+i\s*:\s*\{([^}]*)\}\s*\)", code)
    assert m, f"{REPORT}: writeapprox's list of the shared values"
    order = [name.strip() for name in m.group(1).split(",")]
    assert sorted(order) == sorted(SHARED), f"writeapprox echoes {order}"
    cases, curve = approx_labels()
    found = chains(code)
    assert len(found) == 3, f"{REPORT}: writeapprox's shared values, axes and end, found {found}"
    shared, axes, end = found
    assert shared[0] == Piece("name", "approxlabel(i)") and axes[0].text.startswith("approxlabel(")
    lines = []
    for index in order:
        lines += render([Piece("text", cases[index])] + shared[1:], iter([start[SHARED[index]]]), {})
    lines += render(curve + axes[1:], iter([1, a]), {})
    return lines + render(end, iter([]), {})


def final_lines(sqm: float, shared: Sequence[float], a: float, b: float) -> List[str]:
    values = iter([sqm, *shared, 1, a, 1, b])
    lines = []
    for c in chains(body(REPORT, "writefinal")):
        lines += render(c, values, {})
    assert next(values, None) is None, "writefinal writes fewer numbers than a report of one curve holds"
    return lines


def table_lines(rows: Sequence[Tuple[float, float, float]], rms: float) -> List[str]:
    found = chains(body(LISTING, "listpoints"))
    assert len(found) == 5, f"{LISTING}: the table's title, heading, row, curve RMS and end, found {found}"
    title, heading, row, curve, end = found
    lines = render(title, iter([1]), {}) + render(heading, iter([]), {})
    for number, ((x, y, r), (mark, _, _)) in enumerate(zip(rows, point_classes()), start=1):
        lines += render(row, iter([number, x, y, r]), {"cls.mark": mark})
    return lines + render(curve, iter([rms]), {}) + render(end, iter([]), {})


def test_report_written_as_the_program_writes_it_reads_back(tmp_path):
    start = {"cx": 118.0, "cy": 87.0, "rotation_deg_cw": 20.0, "c": 25.0}
    shared = [30.005784718, 119.996741514, 84.996319728, 25.008826661]   # c, cx, cy, rotation
    rows = [(165.2423, 63.9333, -0.092266166), (167.4005, 69.8134, 0.041883116), (168.3101, 76.1602, -0.001)]
    lines = (header_lines("../examples/duecurve.dxf", len(rows)) + approx_lines(start, 48.0)
             + final_lines(0.046133877, shared, 50.000304125, 39.996041004) + table_lines(rows, 0.058))
    path = tmp_path / "orbilla.txt"
    path.write_bytes("".join(line + "\r\n" for line in lines).encode("latin-1"))

    report = read_report(str(path))

    assert (report.input_name, report.npt) == ("../examples/duecurve.dxf", [3])
    assert report.start == {**start, "a": [48.0]}
    assert report.rms == 0.046133877
    assert report.shared == dict(zip(["c", "cx", "cy", "rotation_deg_cw"], shared))
    assert (report.a, report.b) == ([50.000304125], [39.996041004])
    assert [(p.number, float(p.x), float(p.y), float(p.residual)) for p in report.points[0]] == \
        [(j, x, y, r) for j, (x, y, r) in enumerate(rows, start=1)]
    assert report.curve_rms == [0.058]
    # classify's classes from the largest residual down, by the name the
    # exports give them.
    assert [p.class_name for p in report.points[0]] == ["far", "middle", "near"]


# ---- the drawing's layers and the picture's legend

def test_layers_of_the_drawing_are_those_of_the_picture():
    points = [layer for _, layer, _ in point_classes()]
    lines = set(re.findall(r'dxfline\(\s*\w+\s*,\s*("[^"]*")', body("src/output/drawellipse.cpp", "drawellipse")))
    lines |= set(re.findall(r'dxfline\(\s*\w+\s*,\s*("[^"]*")', body("src/output/drawellipse.cpp", "drawarc")))
    assert [name for name, (kind, _, _) in LAYERS.items() if kind == "point"] == points
    assert {name for name, (kind, _, _) in LAYERS.items() if kind == "line"} == {literal(s) for s in lines}


# ---- the coefficient file

# The companion writes each value with every digit of a double (the program's
# reader takes exponents), so only the name and the count follow the
# program's own writer; the values must read back as the very doubles.


def coefficient_layout() -> Tuple[Piece, Piece]:
    """The pieces of the coefficient file's count and of its values."""
    found = chains(body("src/driver/coeffile.cpp", "writecoef"))
    assert len(found) == 3, f"src/driver/coeffile.cpp: the name, the count and the values, found {found}"
    name, count, values = found
    assert name == [Piece("name", "infile"), END]
    assert [p.kind for p in count] == ["int", "end"] and [p.kind for p in values] == ["real", "end"]
    return count[0], values[0]


def test_coefficient_file_as_the_program_writes_it():
    count, value = coefficient_layout()
    family = Family(c=30.0, cx=-120.5, cy=85.25, rotation=math.radians(25.0), a=(50.0, 1234.5))
    lines = coefficient_file_text("curve.dxf", family).split("\r\n")
    assert lines[:2] == ["curve.dxf", f"{6:{count.width}d}"] and lines[-1] == ""
    values = [family.c, family.cx, family.cy, 25.0, *family.a]
    assert value.kind == "real"
    assert [float(line) for line in lines[2:-1]] == values
