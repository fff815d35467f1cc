// The geometry of one point against one ellipse: the frame rotation, the
// foot-point solver and the signed residual. All in extended precision.
#pragma once

#include <cmath>

#include "model/real.hpp"

namespace orbilla {

inline constexpr real pi = 3.141592653589793238462643383279502884L;
inline constexpr real halfpi = 1.570796326794896619231321691639751442L;

// sincosl gives the same values as std::sin and std::cos, in one call.
inline void sincos(real angle, real& s, real& c) { ::sincosl(angle, &s, &c); }

// The one rotation of the program: (x, y) turned by an angle, clockwise for
// a positive one (Y up), with the angle's sine and cosine worked out once.
// The results come from the values passed in, so xr, yr may be x's and y's
// own variables.
struct turn {
    real c;
    real s;

    static turn by(real angle) {
        turn t{0, 0};
        sincos(angle, t.s, t.c);
        return t;
    }
    void apply(real x, real y, real& xr, real& yr) const {
        real nx = x * c + y * s;
        real ny = -x * s + y * c;
        xr = nx;
        yr = ny;
    }
};

inline void rotate(real x, real y, real angle, real& xr, real& yr) { turn::by(angle).apply(x, y, xr, yr); }

// A point given by two coordinates, in the world or in an ellipse frame.
struct place {
    real x;
    real y;
};

// The frame of an ellipse with centre (cx, cy) and rotation theta, both
// ways: a world point P lies in the frame at rotate(P - centre, -theta), a
// frame point Q in the world at centre + rotate(Q, theta). Each direction
// keeps the sine and cosine of its own angle, so that every point of an
// evaluation is turned by the same two numbers.
struct frame {
    real cx;
    real cy;
    turn in;   // by -theta
    turn out;  // by theta

    place toframe(real px, real py) const {
        place p{px - cx, py - cy};
        in.apply(p.x, p.y, p.x, p.y);
        return p;
    }
    place toworld(real p, real q) const {
        real xr;
        real yr;
        out.apply(p, q, xr, yr);
        return {cx + xr, cy + yr};
    }
};

frame makeframe(real cx, real cy, real theta);

// Set by tsolve when its iteration did not converge: the caller writes the
// console line "Errore in tsolve. dt=" with dt, in the order of the points.
struct footwarn {
    bool raised = false;
    real dt = 0;
};

// The foot-point parameter t in [0, pi/2] of the point (x, y), folded into
// the first quadrant, on the ellipse (a cos t, b sin t).
real tsolve(real a, real b, real x, real y, footwarn& warn);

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
real resid(real a, real b, real cx, real cy, real theta, real px, real py, footwarn& warn);

}  // namespace orbilla
