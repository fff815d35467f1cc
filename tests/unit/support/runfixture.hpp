// The run state of the driver's unit tests: the tables and parameters
// loaded as for the parts below (fitstate.hpp), the console, warnings,
// report and drawing written to memory.
#pragma once

#include <vector>

#include "driver/runstate.hpp"
#include "unit/support/fitstate.hpp"

namespace orbilla::testing {

inline runstate memoryrun(const std::vector<curve>& curves = {}, const std::vector<real>& par = {}) {
    runstate st;
    load(st.pts, st.par, curves, par);
    st.con = textout::memory("uscita standard");
    st.warnings = textout::memory("errore standard");
    st.report = textout::memory("orbilla.txt");
    st.drawing = textout::memory("orbilla.dxf");
    return st;
}

}  // namespace orbilla::testing
