"""The unit of a run's coordinates: the $INSUNITS of the drawing it read.

orbilla's own drawing has no header, so the unit comes from its input,
which the report names relative to the run's folder: a drawing (its
header read as text, up to the end of the HEADER section, since orbilla
reads only ASCII drawings), or a coefficient file, whose first line names
the drawing or list it holds the starting values for. A point list, a
file that is gone and a header without $INSUNITS all mean no unit (0).
The same input says whether prepara scaled the user's points for orbilla
(core/drawing_scale.py): a comment in the drawing's header, or the end of
a list's first line."""
import os

from ..core.drawing_scale import comment_exponent

NO_UNIT = 0   # as $INSUNITS writes it
REPORT_FILE = "orbilla.txt"
INPUT_LINE = "File ingresso "
# The input's name is on the report's fourth line: a few lines are enough.
HEAD_LINES = 8


def _header(path: str) -> tuple[int, int]:
    """The $INSUNITS code and the scale's exponent of a drawing's header."""
    units, scale = NO_UNIT, 0
    with open(path, encoding="latin-1", newline=None) as f:
        lines = iter(f)
        for line in lines:
            name = line.strip()
            if name == "ENDSEC" or name == "ENTITIES":
                break
            if name == "$INSUNITS":
                code, value = next(lines, "").strip(), next(lines, "").strip()
                units = int(value) if code == "70" and value.lstrip("-").isdigit() else NO_UNIT
            elif name == "999":
                k = comment_exponent(next(lines, ""))
                scale = scale if k is None else k
    return units, scale


def _named_input(path: str) -> str:
    with open(path, encoding="latin-1", newline=None) as f:
        return f.readline().strip()


def own_unit_code(drawing: str) -> int:
    """The $INSUNITS code of the drawing at `drawing` itself, as its header
    writes it: none for a drawing without one, such as orbilla's (a library
    reading it would fill in a default)."""
    try:
        return _header(drawing)[0]
    except (OSError, ValueError):
        return NO_UNIT


def _points_file(folder: str, input_name: str) -> str | None:
    """The drawing or list the run read: the input, or the one its
    coefficient file names; None when there is none."""
    path = os.path.join(folder, input_name)
    if input_name.endswith("e"):
        named = _named_input(path)
        if not named or named.endswith("e"):
            return None
        path = os.path.join(folder, named)
    return path if os.path.isfile(path) else None


def run_unit_code(folder: str, input_name: str) -> int:
    """The $INSUNITS code of the run in `folder` whose report names `input_name`."""
    try:
        path = _points_file(folder, input_name)
        if path is None or path.endswith("t"):
            return NO_UNIT
        return _header(path)[0]
    except (OSError, ValueError):
        return NO_UNIT


def run_scale(folder: str, input_name: str) -> int:
    """k when the points the run in `folder` read (its report names
    `input_name`) are the user's times 10^k, as prepara records it; 0 for
    points as the user gave them."""
    try:
        path = _points_file(folder, input_name)
        if path is None:
            return 0
        if path.endswith("t"):
            k = comment_exponent(_named_input(path))
            return 0 if k is None else k
        return _header(path)[1]
    except (OSError, ValueError):
        return 0


def _input_beside(drawing: str) -> str | None:
    """The input named in the report beside `drawing`; None without one."""
    try:
        with open(os.path.join(os.path.dirname(drawing), REPORT_FILE), encoding="latin-1", newline=None) as f:
            head = [f.readline().rstrip("\n") for _ in range(HEAD_LINES)]
    except OSError:
        return None
    return next((line[len(INPUT_LINE):] for line in head if line.startswith(INPUT_LINE)), None)


def unit_beside(drawing: str) -> int:
    """The $INSUNITS code of the run whose drawing is `drawing`, from the
    input named in the report beside it; no unit without a report."""
    name = _input_beside(drawing)
    return NO_UNIT if name is None else run_unit_code(os.path.dirname(drawing), name)


def scale_beside(drawing: str) -> int:
    """run_scale of the run whose drawing is `drawing`; 0 without a report."""
    name = _input_beside(drawing)
    return 0 if name is None else run_scale(os.path.dirname(drawing), name)
