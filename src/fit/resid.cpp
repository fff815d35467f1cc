#include "fit/resid.hpp"

#include <cmath>

#include "model/angles.hpp"

namespace orbilla {

foot footpoint(real a, real b, const frame& f, real px, real py) {
    place q = f.toframe(px, py);
    foot p{q.x, q.y, 0, {}};
    // The ellipse is symmetric about both frame axes.
    if (p.x < 0) p.x = -p.x;
    if (p.y < 0) p.y = -p.y;
    if (b != 0) p.t = tsolve(a, b, p.x, p.y, p.warn);
    return p;
}

real resid(real a, real b, const foot& p) {
    // b = 0: the ellipse has collapsed onto the segment between its foci,
    // which has no normal at its ends; the residual is the distance.
    if (b == 0) return p.x <= a ? p.y : std::sqrt((p.x - a) * (p.x - a) + p.y * p.y);
    real s;
    real c;
    sincos(p.t, s, c);
    return ((p.x - a * c) * (b * c) + (p.y - b * s) * (a * s)) / std::sqrt((b * c) * (b * c) + (a * s) * (a * s));
}

}  // namespace orbilla
