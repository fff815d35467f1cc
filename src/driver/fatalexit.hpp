// The fatal-error exit through which a run that fails ends.
#pragma once

#include <functional>

#include "driver/runstate.hpp"
#include "model/fault.hpp"

namespace orbilla {

// Two Italian lines, a wait for RETURN, the tables released, a one-line
// report on standard error; returns the fault's code as exit status.
int fatalexit(runstate& st, const fault& f);

// Runs `steps` and returns 0, or ends in the fatal-error exit: on a fault,
// on exhausted memory (203) and on any other exception (210).
int guarded(runstate& st, const std::function<void()>& steps);

}  // namespace orbilla
