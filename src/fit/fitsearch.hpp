// The parameter search: a derivative-free coordinate search over
// par[1..npar], one line search per parameter and cycle, with a progress
// check every `nevmax` stepping evaluations (those after each line search's
// base point and probe). The first check only records the RMS; each later
// one stops the search when the RMS has settled or 1000 blocks have been
// written, and otherwise has a progress block written: the first block
// comes after 2 * nevmax stepping evaluations, then one every nevmax.
#pragma once

#include <functional>

#include "model/params.hpp"
#include "model/real.hpp"
#include "model/tables.hpp"
#include "text/textout.hpp"

namespace orbilla {

// The RMS of the current parameters; it raises the run's faults itself.
using evaluator = std::function<real()>;

// Writes the progress block of the parameters and the RMS of the last
// evaluation, at a check that does not stop the search.
using progresswriter = std::function<void(const params& par, real latest)>;

// Where the search reports: its progress blocks, and its warnings to their
// own output.
struct searchoutput {
    const progresswriter& progress;
    textout& warnings;
};

// Leaves the last trial point in `par` and returns its RMS; when that is
// above the RMS of the first evaluation by more than a millionth of it,
// leaves the lowest point evaluated instead, with a warning. The tables tell
// which curves have no points, whose semi-major axes are left alone. A
// fault flag raised by the search's own arithmetic ends the run before the
// next evaluation, or before the search returns.
real fitsearch(params& par, const pointtables& pts, int nevmax, const evaluator& rms, searchoutput out);

}  // namespace orbilla
