#include <cmath>

#include "fit/geometry.hpp"

namespace orbilla {

frame makeframe(long double cx, long double cy, long double theta) {
    frame f{cx, cy, 0, 0};
    sincos(-theta, f.s, f.c);
    return f;
}

foot footpoint(long double a, long double b, const frame& f, long double px, long double py) {
    long double x = px - f.cx;
    long double y = py - f.cy;
    // rotate(x, y, -theta) with the frame's sine and cosine of -theta.
    long double xr = x * f.c + y * f.s;
    long double yr = -x * f.s + y * f.c;
    foot p{xr, yr, 0, {}};
    // The ellipse is symmetric about both frame axes.
    if (p.x < 0) p.x = -p.x;
    if (p.y < 0) p.y = -p.y;
    if (b != 0) p.t = tsolve(a, b, p.x, p.y, p.warn);
    return p;
}

long double resid(long double a, long double b, const foot& p) {
    // b = 0: the ellipse has collapsed onto the segment between its foci,
    // which has no normal at its ends; the residual is the distance.
    if (b == 0) return p.x <= a ? p.y : std::sqrt((p.x - a) * (p.x - a) + p.y * p.y);
    long double s;
    long double c;
    sincos(p.t, s, c);
    return ((p.x - a * c) * (b * c) + (p.y - b * s) * (a * s)) / std::sqrt((b * c) * (b * c) + (a * s) * (a * s));
}

long double resid(long double a, long double b, const frame& f, long double px, long double py, footwarn& warn) {
    foot p = footpoint(a, b, f, px, py);
    warn = p.warn;
    return resid(a, b, p);
}

long double resid(long double a, long double b, long double cx, long double cy, long double theta, long double px,
                  long double py, footwarn& warn) {
    return resid(a, b, makeframe(cx, cy, theta), px, py, warn);
}

}  // namespace orbilla
