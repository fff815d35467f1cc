// The starting state of the output tests: tables allocated, console, report
// and drawing written to memory, and no arithmetic flag left from before.
#pragma once

#include "driver/runstate.hpp"
#include "text/arith.hpp"
#include "text/textout.hpp"

namespace orbilla::testing {

inline runstate memoryrun() {
    cleararith();
    runstate st;
    st.allocate();
    st.con = textout::memory("console");
    st.report = textout::memory("orbilla.txt");
    st.drawing = textout::memory("orbilla.dxf");
    return st;
}

}  // namespace orbilla::testing
