"""What the fit picture knows of the run beside a drawing: the fitted
values and their standard errors from the report orbilla.txt in the same
folder, and the unit of the drawing the run read.

A drawing with no report beside it, or beside a report that is not whole
or not of the same points (another run's), is drawn without them: the
picture is of the drawing whatever lies next to it; but orbilla.dxf beside
a report of another run, or either of them edited, is refused, since the
two are shown as one run (readers/drawing_check.py). The standard errors
are taken with the report's points, to its six decimals, which is more
than the two significant digits the picture shows need."""
import os

from ..core.fault import Fault
from ..readers.drawing_check import check_drawing
from ..readers.report_check import check_report
from ..readers.report import coordinates, read_report
from ..readers.run_units import run_unit_code
from .drawing_units import UNITLESS, Unit, unit
from .fit_values import FittedValues

REPORT_FILE = "orbilla.txt"
DRAWING_FILE = "orbilla.dxf"


def run_values(drawing: str, points: int) -> tuple[FittedValues | None, Unit]:
    """The fitted values and unit of the run whose drawing, of `points`
    points, is at `drawing`; (None, no unit) when its report is not there
    or not of this drawing's run."""
    folder = os.path.dirname(drawing)
    report = os.path.join(folder, REPORT_FILE)
    if not os.path.isfile(report):
        return None, UNITLESS
    try:
        rep = read_report(report)
    except Fault:
        return None, UNITLESS
    # Any other drawing beside a run (its input, a copy) is drawn as it is.
    own = os.path.basename(drawing) == DRAWING_FILE
    if not own and sum(rep.npt) != points:
        return None, UNITLESS
    try:
        check_report(report, rep)
        check_drawing(drawing, report, rep)
    except Fault:
        if own:
            raise
        return None, UNITLESS
    from ..model.uncertainty import named_errors, uncertainty
    inc = uncertainty(rep.family(), [coordinates(rows) for rows in rep.points])
    s = rep.shared
    values = FittedValues(s["c"], s["cx"], s["cy"], s["rotation_deg_cw"], tuple(rep.a), tuple(rep.b), rep.rms,
                          named_errors(inc))
    return values, unit(run_unit_code(folder, rep.input_name))
