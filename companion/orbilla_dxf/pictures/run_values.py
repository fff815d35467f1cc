"""What the fit picture knows of the run beside a drawing: the fitted
values and their standard errors from the report orbilla.txt in the same
folder, and the unit of the drawing the run read.

orbilla.dxf is shown as its run's: with the report beside it, both
checked, or said in one line to have no report to be checked with
(readers/drawing_check.py). Any other drawing is drawn without them when
there is no report beside it, or one that is not whole or not of the same
points (another run's): the picture is of the drawing whatever lies next
to it. The standard errors are taken with the report's points, to its six
decimals, which is more than the two significant digits the picture shows
need."""
import os

from ..core.fault import Fault
from ..readers.drawing_check import REPORT_FILE, check_drawing, is_own_drawing, own_run
from ..readers.provenance import curve_labels
from ..readers.report import Report, coordinates, read_report
from ..readers.report_check import check_report
from ..readers.run_units import run_unit_code
from .drawing_units import UNITLESS, Unit, unit
from .fit_values import FittedValues
from ..core.read_once import read_once


def matching_run(drawing: str, points: int) -> Report | None:
    """The report beside a drawing not named orbilla.dxf, when it is whole
    and of the drawing's `points` points, each where it is drawn."""
    report = os.path.join(os.path.dirname(drawing), REPORT_FILE)
    if not os.path.isfile(report):
        return None
    try:
        rep = read_report(report)
        if sum(rep.npt) != points:
            return None
        check_report(report, rep)
        check_drawing(drawing, report, rep)
    except Fault:
        return None
    return rep


@read_once
def run_values(drawing: str, points: int) -> tuple[FittedValues | None, Unit]:
    """The fitted values and unit of the run whose drawing, of `points`
    points, is at `drawing`; (None, no unit) when its report is not there
    or not of this drawing's run."""
    rep = own_run(drawing) if is_own_drawing(drawing) else matching_run(drawing, points)
    if rep is None:
        return None, UNITLESS
    from ..model.family import fold_half_turn_degrees
    from ..model.result_errors import result_errors
    from ..model.uncertainty import named_errors
    inc = result_errors(rep.family(), [coordinates(rows) for rows in rep.points]).uncertainty
    s = rep.shared
    folder = os.path.dirname(drawing)
    values = FittedValues(s["c"], s["cx"], s["cy"], fold_half_turn_degrees(s["rotation_deg_cw"]), tuple(rep.a),
                          tuple(rep.b), rep.rms, named_errors(inc),
                          tuple(curve_labels(folder, rep.input_name, rep.npt)))
    return values, unit(run_unit_code(folder, rep.input_name))
