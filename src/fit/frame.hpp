// The frame of an ellipse: the one rotation of the program and the way a
// point goes between the world and the frame of an ellipse's centre and
// rotation. All in extended precision.
#pragma once

#include "model/angles.hpp"
#include "model/real.hpp"

namespace orbilla {

// (x, y) turned by an angle, clockwise for a positive one (Y up), with the
// angle's sine and cosine worked out once. The results come from the values
// passed in, so xr, yr may be x's and y's own variables.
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

// A point given by two coordinates, in the world or in an ellipse frame.
struct place {
    real x;
    real y;
};

// The frame of an ellipse with centre (cx, cy) and rotation theta, both
// ways: a world point P lies in the frame at P - centre turned by -theta, a
// frame point Q in the world at centre + Q turned by theta. Each direction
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

inline frame makeframe(real cx, real cy, real theta) { return frame{cx, cy, turn::by(-theta), turn::by(theta)}; }

}  // namespace orbilla
