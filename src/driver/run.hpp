// One run of the program, from the greeting to the closed drawing, and the
// fatal-error exit through which a run that fails ends.
#pragma once

#include "driver/runstate.hpp"
#include "text/fault.hpp"

namespace orbilla {

// The whole run; returns the exit status (0, or the fault's code).
int runmain(runstate& st);

// The first half: greeting, input, report header and echo, counts, the
// approximations and their echo.
void dialogue(runstate& st);
// Reads the points (or, for a name ending in e, the coefficient file and
// then the points of the file it names). Returns how many starting values
// the coefficient file held (0 without one).
int readinput(runstate& st);

// The coefficient file: the input name and the starting parameters.
void writecoef(runstate& st);
// Returns how many values the file held before it ended, at most the count
// it announces.
int readcoef(runstate& st);

// The fit and the final values: rotation to radians, start offset, search,
// console summary, drawing opened, final values block.
void fitrun(runstate& st);
// The residual listing, the report closed, the ellipses drawn, the drawing
// closed.
void finish(runstate& st);

// Two Italian lines, a wait for RETURN, the tables released, a one-line
// report on standard error; returns the fault's code as exit status.
int fatalexit(runstate& st, const fault& f);

}  // namespace orbilla
