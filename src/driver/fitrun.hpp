// The fit step of a run: the rotation to radians, the start offset, the
// search on the kept, parallel objective, and the warnings of its result.
#pragma once

#include "driver/runstate.hpp"
#include "model/real.hpp"

namespace orbilla {

// The point the search starts from: the rotation in radians and the start
// offset added to every parameter.
void searchstart(params& par);

// Leaves the final parameters in st.par and returns their RMS.
real fitrun(runstate& st);

}  // namespace orbilla
