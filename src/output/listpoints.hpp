// The residual listing: per curve, a table of every point's residual into
// the report and every point into the drawing, on the layer of its class.
#pragma once

#include "model/params.hpp"
#include "model/real.hpp"
#include "model/tables.hpp"
#include "text/textout.hpp"

namespace orbilla {

// Where the listing writes: its tables, the points, and the foot-point
// warnings of the console.
struct listingoutput {
    textout& report;
    textout& drawing;
    textout& con;
};

// The classes are measured against sqm, the RMS of the whole fit.
void listpoints(const pointtables& pts, const params& par, real sqm, listingoutput out);

}  // namespace orbilla
