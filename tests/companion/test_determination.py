"""When an export is a determined result, and which errors it lists as
undetermined, on small fixtures: the least-squares optimum of each is
found here with scipy from the family that drew it."""
import math
import random

import numpy as np
import pytest
from scipy.optimize import least_squares

from orbilla_dxf.model.determination import FOCUS_ERRORS, START_OFFSET, determine, undetermined
from orbilla_dxf.model.family import Family, signed_distances
from orbilla_dxf.model.uncertainty import uncertainty
from ellipse_model import ellipse

CENTRE, DEGREES = (10.0, -20.0), 23.0


def drawn(c, axes, n=60, noise=0.05, seed=3):
    rng = random.Random(seed)
    return [np.array(ellipse((c, *CENTRE, DEGREES), a, n, rng, noise)).reshape(-1, 2) for a in axes]


def optimum(c, axes, curves):
    def family(x):
        return Family(x[0], x[1], x[2], x[3], tuple(x[4:]))

    x0 = np.array([c + 1e-3, *CENTRE, math.radians(DEGREES), *axes])
    fit = least_squares(lambda x: np.concatenate(signed_distances(family(x), curves)), x0, method="trf",
                        xtol=1e-12, ftol=1e-12, gtol=1e-12, x_scale="jac")
    return family(fit.x)


def start_of(c, axes):
    return {"c": c, "cx": CENTRE[0], "cy": CENTRE[1], "rotation_deg_cw": DEGREES, "a": list(axes)}


def mirrored(fam):
    """The same single ellipse with c and its axis swapped about sqrt(2) a:
    the foci wrong, the RMS the same."""
    a = fam.a[0]
    return Family(math.sqrt(2 * a * a - fam.c * fam.c), fam.cx, fam.cy, fam.rotation, fam.a)


# name, c, axes, what is exported instead of the optimum, the run's
# warnings, reasons, listed
CASES = [
    ("ordinary family", 30.0, (50.0, 70.0), None, None, [], []),
    ("the circle: c, the rotation and the axis are undetermined", 0.0, (50.0,), None, None,
     ["undetermined_parameters"], ["c", "rotation", "a1"]),
    ("eccentric curve on the side where its axis is below c", 98.0, (100.0,), mirrored, None,
     ["axis_not_above_focus"], []),
    ("ended far above its start", 30.0, (50.0, 70.0),
     lambda f: Family(f.c * 0.8, f.cx + 1, f.cy, f.rotation, f.a), None, ["ended_above_start"], []),
    ("put back by orbilla", 30.0, (50.0, 70.0), None,
     ["la ricerca e' finita con uno scarto (0.7) maggiore di quello da cui e' partita (0.05): i valori finali "
      "sono i migliori che ha valutato (scarto 0.05), non un minimo"], ["search_put_back"], []),
    ("warnings of the run that say nothing of the search", 30.0, (50.0, 70.0), None,
     ["il file 'x.dxf' sembra troncato: manca ENDSEC"], [], []),
]


@pytest.mark.parametrize("name, c, axes, change, warnings, reasons, listed", CASES, ids=[k[0] for k in CASES])
def test_determination(name, c, axes, change, warnings, reasons, listed):
    curves = drawn(c, axes, n=100 if c == 0 else 60)
    final = optimum(c, axes, curves)
    if change is not None:
        final = change(final)
    unc = uncertainty(final, curves)
    det = determine(final, start_of(c, axes), curves, unc, warnings)
    assert det.reasons == reasons
    assert det.undetermined == listed
    assert det.well_determined == (not reasons)
    # One line for the user for each reason of the run's own.
    assert len(det.warnings) == len(reasons)
    assert det.final_rms <= 0.06 or "ended_above_start" in reasons


def test_start_is_where_orbillas_search_starts():
    # orbilla adds 1.111e-05 to every parameter, the rotation in radians:
    # on a noise-free family that is all that parts the start from it.
    curves = drawn(30.0, (50.0, 70.0), noise=0.0)
    fam = Family(30.0 + START_OFFSET, CENTRE[0] + START_OFFSET, CENTRE[1] + START_OFFSET,
                 math.radians(DEGREES) + START_OFFSET, (50.0 + START_OFFSET, 70.0 + START_OFFSET))
    unc = uncertainty(fam, curves)
    det = determine(fam, start_of(30.0, (50.0, 70.0)), curves, unc)
    assert det.start_rms == pytest.approx(det.final_rms, rel=1e-9)
    assert det.start_rms > 1e-7


@pytest.mark.parametrize("ratio, listed", [(FOCUS_ERRORS * 0.99, True), (FOCUS_ERRORS * 1.01, False)])
def test_the_focal_distance_in_its_own_standard_errors(ratio, listed):
    errors = [0.5, 0.01, 0.01, 0.02, 0.01, 0.01]
    assert undetermined(ratio * 0.5, errors, 2) == (["c", "rotation", "a1", "a2"] if listed else [])
