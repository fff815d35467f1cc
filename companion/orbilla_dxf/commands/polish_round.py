"""adatta's round of the polish: where orbilla's first run does not end at
a verified optimum (model.optimum), its values are polished
(model.polish) and orbilla runs again from the polished values, so that
the numbers reported are orbilla's wherever its search holds them.

The first run's files move to the subfolder prima_corsa, the polished
values go into rifinita.coe, and the folder keeps the second run under
the usual names. Whether the second run holds the polished optimum is
the export's to say (model.verdict), as after any run."""
from __future__ import annotations

import os
from collections.abc import Callable, Sequence

import numpy as np

from ..core.atomic_write import write_atomically
from ..core.orbilla_warnings import read_warnings
from ..model.verdict import run_verdict
from ..readers.coefficient_file import read_start_values
from ..readers.orbilla_input import read_orbilla_input
from ..readers.report import read_report
from ..writers.coefficient_file import coefficient_file_text
from .discard_rounds import REPORT, keep_in

POLISH_FOLDER = "prima_corsa"
POLISH_COEFFICIENTS = "rifinita.coe"


def polish_round(folder: str, input_name: str, warnings_name: str, *, run: Callable[[str], None],
                 names: Sequence[str]) -> bool:
    """After orbilla's run in `folder` on `input_name` (its warnings in
    `warnings_name`): whether a polish round was made. `run(coefficients)`
    runs orbilla again, `names` are the files of a run."""
    rep = read_report(os.path.join(folder, REPORT))
    curves, _ = read_orbilla_input(os.path.join(folder, input_name))
    points = [np.array(c.points, dtype=np.float64).reshape(-1, 2) for c in curves]
    start = read_start_values(os.path.join(folder, "orbilla.coe"), rep)
    found = run_verdict(rep.family(), rep.rms, rep.blocks, start, points,
                        read_warnings(os.path.join(folder, warnings_name)))
    if found.polished is None:
        return False
    keep_in(folder, POLISH_FOLDER, names)
    text = coefficient_file_text(input_name, found.polished.family)
    write_atomically(os.path.join(folder, POLISH_COEFFICIENTS), text)
    run(POLISH_COEFFICIENTS)
    return True
