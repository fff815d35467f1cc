#include "fit/tsolve.hpp"

#include <cmath>

#include "model/angles.hpp"
#include "text/numwrite.hpp"

namespace orbilla {

namespace {

constexpr real onaxis = 1e-10L;
constexpr real nudge = 1e-8L;
constexpr real accept = 1e-20L;
constexpr real width = 1e-8L;
constexpr int steplimit = 100;

}  // namespace

void writewarning(textout& con, const footwarn& warn) {
    if (warn.raised) con.put("Errore in tsolve. dt=").put(fmtreal(warn.dt, 14, 9)).endline();
}

real tsolve(real a, real b, real x, real y, footwarn& warn) {
    // A point on the X axis at or beyond the centre of curvature of the
    // vertex (a, 0) has that vertex as its foot point; nearer the centre it
    // is moved just off the axis, where the iteration finds the foot point.
    if (std::fabs(y) < onaxis) {
        if (a * x >= a * a - b * b) return 0;
        y = nudge * b;
    }
    if (std::fabs(x) < onaxis) {
        if (b * y >= b * b - a * a) return halfpi;
        x = nudge * a;
    }
    // g(0) = -b y < 0 and g(pi/2) = a x > 0 bracket the zero; the end values
    // are taken in closed form.
    real tlo = 0;
    real glo = -b * y;
    real thi = halfpi;
    real ghi = a * x;
    for (int n = 0;;) {
        real t = (ghi * tlo - glo * thi) / (ghi - glo);
        real s;
        real c;
        sincos(t, s, c);
        real g = a * s * (x - a * c) - b * c * (y - b * s);
        if (std::fabs(g) <= accept) return t;
        // The stored value of the end that stays is halved on every step,
        // which keeps false position from creeping in from one side.
        if (g > 0) {
            thi = t;
            ghi = g;
            glo = glo / 2;
        } else {
            tlo = t;
            glo = g;
            ghi = ghi / 2;
        }
        ++n;
        // The step count comes first: a 101st step always warns.
        if (n > steplimit) {
            warn.raised = true;
            warn.dt = std::fabs(tlo - thi);
            return (tlo + thi) / 2;
        }
        if (std::fabs(thi - tlo) <= width) return (tlo + thi) / 2;
    }
}

}  // namespace orbilla
