// The input named on the console: the last character of its name picks
// the DXF reader, the plain-list reader or the coefficient file.
#pragma once

#include "driver/runstate.hpp"

namespace orbilla {

// What reading the input found besides the points.
struct inputread {
    bool coefloaded = false;  // the starting values came from a coefficient file
    int coefheld = 0;         // how many values it held
    int lwpolylines = 0;      // LWPOLYLINE entities the DXF reader passed over
};

// Reads the points of st.infile (or, for a name ending in e, the
// coefficient file into st.par, and then the points of the file it names,
// which becomes st.infile).
inputread readinput(runstate& st);

}  // namespace orbilla
