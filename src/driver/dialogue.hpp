// The console dialogue: the greeting and the input's name, the questions
// for the starting values, and the summary after the search.
#pragma once

#include "driver/readinput.hpp"
#include "driver/runstate.hpp"
#include "model/params.hpp"
#include "model/real.hpp"
#include "text/textout.hpp"

namespace orbilla {

// The greeting, the input's name, and its points read (the starting values
// too, from a coefficient file); the parameters are counted from the
// curves read.
inputread askinput(runstate& st);
// No point at all ends the run (fault 207); what the counts already tell
// is warned of; then the questions for the starting values, unless a
// coefficient file gave them.
void askstart(runstate& st, const inputread& got);
// After the search: its RMS and then every parameter, one a line.
void writesummary(textout& con, const params& par, real sqm);

}  // namespace orbilla
