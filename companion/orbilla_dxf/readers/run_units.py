"""The unit of a run's coordinates: the $INSUNITS of the drawing it read.

orbilla's own drawing has no header, so the unit comes from its input,
which the report names relative to the run's folder: a drawing (its
header read as text, up to the end of the HEADER section, since orbilla
reads only ASCII drawings), or a coefficient file, whose first line names
the drawing or list it holds the starting values for. A point list, a
file that is gone and a header without $INSUNITS all mean no unit (0)."""
import os

NO_UNIT = 0   # as $INSUNITS writes it
REPORT_FILE = "orbilla.txt"
INPUT_LINE = "File ingresso "
# The input's name is on the report's fourth line: a few lines are enough.
HEAD_LINES = 8


def _header_units(path: str) -> int:
    with open(path, encoding="latin-1", newline=None) as f:
        lines = iter(f)
        for line in lines:
            name = line.strip()
            if name == "ENDSEC" or name == "ENTITIES":
                break
            if name == "$INSUNITS":
                code, value = next(lines, "").strip(), next(lines, "").strip()
                return int(value) if code == "70" and value.lstrip("-").isdigit() else NO_UNIT
    return NO_UNIT


def _named_input(path: str) -> str:
    with open(path, encoding="latin-1", newline=None) as f:
        return f.readline().strip()


def own_unit_code(drawing: str) -> int:
    """The $INSUNITS code of the drawing at `drawing` itself, as its header
    writes it: none for a drawing without one, such as orbilla's (a library
    reading it would fill in a default)."""
    try:
        return _header_units(drawing)
    except (OSError, ValueError):
        return NO_UNIT


def run_unit_code(folder: str, input_name: str) -> int:
    """The $INSUNITS code of the run in `folder` whose report names `input_name`."""
    path = os.path.join(folder, input_name)
    try:
        if input_name.endswith("e"):
            named = _named_input(path)
            if not named or named.endswith("e"):
                return NO_UNIT
            path = os.path.join(folder, named)
        if not os.path.isfile(path) or path.endswith("t"):
            return NO_UNIT
        return _header_units(path)
    except (OSError, ValueError):
        return NO_UNIT


def unit_beside(drawing: str) -> int:
    """The $INSUNITS code of the run whose drawing is `drawing`, from the
    input named in the report beside it; no unit without a report."""
    folder = os.path.dirname(drawing)
    try:
        with open(os.path.join(folder, REPORT_FILE), encoding="latin-1", newline=None) as f:
            head = [f.readline().rstrip("\n") for _ in range(HEAD_LINES)]
    except OSError:
        return NO_UNIT
    name = next((line[len(INPUT_LINE):] for line in head if line.startswith(INPUT_LINE)), None)
    return NO_UNIT if name is None else run_unit_code(folder, name)
