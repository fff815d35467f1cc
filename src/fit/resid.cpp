#include <cmath>

#include "fit/geometry.hpp"

namespace orbilla {

frame makeframe(long double cx, long double cy, long double theta) {
    frame f{cx, cy, 0, 0};
    sincos(-theta, f.s, f.c);
    return f;
}

long double resid(long double a, long double b, const frame& f, long double px, long double py, footwarn& warn) {
    long double x = px - f.cx;
    long double y = py - f.cy;
    // rotate(x, y, -theta) with the frame's sine and cosine of -theta.
    long double xr = x * f.c + y * f.s;
    long double yr = -x * f.s + y * f.c;
    x = xr;
    y = yr;
    // The ellipse is symmetric about both frame axes.
    if (x < 0) x = -x;
    if (y < 0) y = -y;
    // b = 0: the ellipse has collapsed onto the segment between its foci,
    // which has no normal at its ends; the residual is the distance.
    if (b == 0) return x <= a ? y : std::sqrt((x - a) * (x - a) + y * y);
    long double t = tsolve(a, b, x, y, warn);
    long double s;
    long double c;
    sincos(t, s, c);
    return ((x - a * c) * (b * c) + (y - b * s) * (a * s)) / std::sqrt((b * c) * (b * c) + (a * s) * (a * s));
}

long double resid(long double a, long double b, long double cx, long double cy, long double theta, long double px,
                  long double py, footwarn& warn) {
    return resid(a, b, makeframe(cx, cy, theta), px, py, warn);
}

}  // namespace orbilla
