// The parameter search: a derivative-free coordinate search over
// par[1..npar], one line search per parameter and cycle, with a progress
// check every `nevmax` stepping evaluations that stops it or writes a
// progress block.
#pragma once

#include <functional>

#include "model/real.hpp"
#include "driver/runstate.hpp"

namespace orbilla {

// The RMS of the current st.par; it raises the run's faults itself.
using evaluator = std::function<real()>;

// Leaves the last trial point in par and its RMS in sqm. A fault flag raised
// by the search's own arithmetic ends the run before the next evaluation,
// or before the search returns.
void fitsearch(runstate& st, int nevmax, const evaluator& rms);

// The progress block, to the console and then to the report.
void progressblock(runstate& st, real latest);

}  // namespace orbilla
