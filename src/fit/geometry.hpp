// The geometry of one point against one ellipse: the frame rotation, the
// foot-point solver and the signed residual. All in extended precision.
#pragma once

#include "model/real.hpp"

#include <cmath>

namespace orbilla {

class textout;

inline constexpr real pi = 3.141592653589793238462643383279502884L;
inline constexpr real halfpi = 1.570796326794896619231321691639751442L;

// sincosl gives the same values as std::sin and std::cos, in one call.
inline void sincos(real angle, real& s, real& c) { ::sincosl(angle, &s, &c); }

// Turns (x, y) by `angle`, clockwise for a positive angle (Y up). The
// results come from the values passed in, so xr, yr may be x's and y's own
// variables.
inline void rotate(real x, real y, real angle, real& xr, real& yr) {
    real s;
    real c;
    sincos(angle, s, c);
    real nx = x * c + y * s;
    real ny = -x * s + y * c;
    xr = nx;
    yr = ny;
}

// Set by tsolve when its iteration did not converge: the caller writes the
// console line "Errore in tsolve. dt=" with dt, in the order of the points.
struct footwarn {
    bool raised = false;
    real dt = 0;
};

// The foot-point parameter t in [0, pi/2] of the point (x, y), folded into
// the first quadrant, on the ellipse (a cos t, b sin t).
real tsolve(real a, real b, real x, real y, footwarn& warn);

// The console line of a non-converged tsolve.
void writewarning(textout& con, const footwarn& warn);

// A world point's way into the ellipse frame: translation by the centre and
// rotation by -theta, whose sine and cosine are the same for every point.
struct frame {
    real cx;
    real cy;
    real c;  // cos(-theta)
    real s;  // sin(-theta)
};

frame makeframe(real cx, real cy, real theta);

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
// semi-axes a (along the focal axis) and b, positive outside, negative
// inside.
real resid(real a, real b, const foot& p);

// Both halves in one call.
real resid(real a, real b, const frame& f, real px, real py, footwarn& warn);
real resid(real a, real b, real cx, real cy, real theta, real px,
                  real py, footwarn& warn);

}  // namespace orbilla
