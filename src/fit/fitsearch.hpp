// The parameter search: a derivative-free coordinate search over
// par[1..npar], one line search per parameter and cycle, with a progress
// check every `nevmax` stepping evaluations that stops it or writes a
// progress block.
#pragma once

#include <functional>

#include "model/params.hpp"
#include "model/real.hpp"
#include "model/tables.hpp"
#include "text/textout.hpp"

namespace orbilla {

// The RMS of the current parameters; it raises the run's faults itself.
using evaluator = std::function<real()>;

// Where the search writes: progress blocks to the console and the report,
// warnings to their own output.
struct searchoutput {
    textout& con;
    textout& report;
    textout& warnings;
};

// Leaves the last trial point in `par` and returns its RMS. The tables tell
// which curves have no points, whose semi-major axes are left alone. A
// fault flag raised by the search's own arithmetic ends the run before the
// next evaluation, or before the search returns.
real fitsearch(params& par, const pointtables& pts, int nevmax, const evaluator& rms, searchoutput out);

}  // namespace orbilla
