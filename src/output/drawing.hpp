// The fitted ellipses in the drawing, and the residual listing with its
// classified points.
#pragma once

#include "model/real.hpp"
#include "driver/runstate.hpp"

namespace orbilla {

// The ellipse whose major axis is w long, with the shared centre, rotation
// and foci of par: for the first curve its axes, then the two lines from
// the foci to the end of the minor axis, then the outline.
void drawellipse(runstate& st, bool first, real w);

// n outline points by repeated rotation through 2 pi / (n - 1), frame
// turned counter-clockwise by psi; n - 1 LINE entities on layer "elisse".
void drawarc(textout& d, int n, real cx, real cy, real a, real b, real psi);

// Per curve, a table of every point's residual into the report and every
// point into the drawing, on the layer of its class.
void listpoints(runstate& st);

}  // namespace orbilla
