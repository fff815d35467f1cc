// The signed residual of one point against one ellipse: its distance from
// the ellipse along the normal through its foot point, positive outside,
// negative inside.
#pragma once

#include "fit/frame.hpp"
#include "fit/tsolve.hpp"
#include "model/real.hpp"

namespace orbilla {

// A point in the ellipse frame, folded into the first quadrant, with its
// foot-point parameter t and the solver's warning.
struct foot {
    real x;
    real y;
    real t;  // 0 on a collapsed ellipse (b = 0), which has no foot-point iteration
    footwarn warn;
};

// The first half of the residual, up to the solver's warning: the point
// brought into the frame and its foot point found. The objective and the
// listing check the arithmetic here, before the warning is written.
foot footpoint(real a, real b, const frame& f, real px, real py);

// The second half: the signed distance of the point from the ellipse with
// semi-axes a (along the focal axis) and b.
real resid(real a, real b, const foot& p);

}  // namespace orbilla
