// The fitted ellipses in the drawing.
#pragma once

#include "model/params.hpp"
#include "model/real.hpp"
#include "text/textout.hpp"

namespace orbilla {

// Curve k's ellipse, with the shared centre, rotation and foci of par:
// for the first curve its axes, then the two lines from the foci to the end
// of the minor axis, then the outline.
void drawellipse(textout& d, const params& par, int k);

// n outline points by repeated rotation through 2 pi / (n - 1), frame
// turned counter-clockwise by psi; n - 1 LINE entities on layer "elisse".
void drawarc(textout& d, int n, real cx, real cy, real a, real b, real psi);

}  // namespace orbilla
