// Points placed against an ellipse with centre (cx, cy) and rotation theta
// (radians, clockwise positive, Y up), computed here in closed form with
// std::sin and std::cos, independently of the program's own rotation.
#pragma once

#include <cmath>
#include <utility>

#include "model/real.hpp"

namespace orbilla::testing {

using point = std::pair<real, real>;

struct ellipse {
    real a;  // semi-axis along the focal axis
    real b;
    real cx = 0;
    real cy = 0;
    real theta = 0;

    // The world point of the frame point (p, q).
    point world(real p, real q) const {
        return {cx + p * std::cos(theta) + q * std::sin(theta), cy - p * std::sin(theta) + q * std::cos(theta)};
    }
    // The point (a cos t, b sin t) of the ellipse.
    point on(real t) const { return world(a * std::cos(t), b * std::sin(t)); }
    // The point at signed distance d from the ellipse, positive outside,
    // along the normal at parameter t. Its foot point is the one at t for
    // every d outside and for d inside down to the centre of curvature, so
    // d is its residual.
    point at(real t, real d) const {
        real nx = b * std::cos(t);
        real ny = a * std::sin(t);
        real len = std::sqrt(nx * nx + ny * ny);
        return world(a * std::cos(t) + d * nx / len, b * std::sin(t) + d * ny / len);
    }
};

// The world point of the frame point (a cos t, b sin t) scaled by `scale`.
inline point onellipse(real a, real b, real cx, real cy, real theta, real t, real scale = 1) {
    return ellipse{a, b, cx, cy, theta}.world(scale * a * std::cos(t), scale * b * std::sin(t));
}

}  // namespace orbilla::testing
