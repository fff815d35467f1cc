// The search's progress block: the RMS and the parameters of the last
// evaluation, written at a progress check that does not stop the search.
#pragma once

#include "model/params.hpp"
#include "model/real.hpp"
#include "text/textout.hpp"

namespace orbilla {

// The progress block, to the console and then to the report.
void progressblock(const params& par, real latest, textout& con, textout& report);

}  // namespace orbilla
