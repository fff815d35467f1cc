// One run of the program, from the greeting to the closed drawing.
#pragma once

#include "driver/runstate.hpp"

namespace orbilla {

// The whole run; returns the exit status (0, or the fault's code).
int runmain(runstate& st);

// The run up to the fit: the tables, the dialogue, the report's header and
// echo and the coefficient file. Its own function so that the dialogue's
// tests and fuzz target run exactly these steps.
void runstart(runstate& st);

}  // namespace orbilla
