// Curves sampled from a known family of confocal ellipses, with a small
// deterministic scatter, and starting parameters a little off the truth, so
// that two fits of them can be compared byte for byte.
#pragma once

#include <cmath>
#include <vector>

#include "model/angles.hpp"
#include "model/real.hpp"
#include "unit/support/ellipse.hpp"
#include "unit/support/fitstate.hpp"

namespace orbilla::testing {

struct family {
    real cx = 120;
    real cy = 85;
    real theta = 25 * pi / 180;  // radians, clockwise positive
    real focus = 30;
    std::vector<real> axes{50, 70};
    std::vector<int> counts{14, 19};
    real scatter = 0.05L;
};

inline std::vector<curve> familycurves(const family& f) {
    std::vector<curve> curves;
    for (int k = 1; k <= static_cast<int>(f.axes.size()); ++k) {
        real a = f.axes[static_cast<std::size_t>(k - 1)];
        real b = std::sqrt(a * a - f.focus * f.focus);
        int n = f.counts[static_cast<std::size_t>(k - 1)];
        curve c;
        for (int j = 1; j <= n; ++j) {
            real t = 2 * pi * j / n + 0.3L * k;
            point p = ellipse{a, b, f.cx, f.cy, f.theta}.on(t);
            // A scatter that is the same on every machine: no random numbers.
            c.push_back({p.first + f.scatter * std::sin(7.0L * j + k), p.second + f.scatter * std::cos(5.0L * j - k)});
        }
        curves.push_back(c);
    }
    return curves;
}

// In search units (rotation in radians).
inline std::vector<real> familystart(const family& f) {
    std::vector<real> par{f.focus + 3, f.cx - 2, f.cy + 1.5L, f.theta - 0.04L};
    for (int k = 1; k <= static_cast<int>(f.axes.size()); ++k)
        par.push_back(f.axes[static_cast<std::size_t>(k - 1)] - 2 + 0.5L * k);
    return par;
}

}  // namespace orbilla::testing
