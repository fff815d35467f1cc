// Run states for the engine's tests: curves sampled from a known family of
// confocal ellipses, with a small deterministic scatter, and the console
// and report captured in memory, so that two runs can be compared byte for
// byte.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/real.hpp"
#include "driver/runstate.hpp"
#include "fit/engine.hpp"
#include "fit/geometry.hpp"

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

// The points of `f`, and starting parameters a little off the truth, in
// search units (rotation in radians).
inline void loadfamily(runstate& st, const family& f) {
    st.allocate();
    st.con = textout::memory("console");
    st.report = textout::memory("orbilla.txt");
    st.ncurve = static_cast<int>(f.axes.size());
    st.ntot = 0;
    for (int k = 1; k <= st.ncurve; ++k) {
        real a = f.axes[static_cast<std::size_t>(k - 1)];
        real b = std::sqrt(a * a - f.focus * f.focus);
        int n = f.counts[static_cast<std::size_t>(k - 1)];
        st.npt[static_cast<std::size_t>(k)] = n;
        st.ntot += n;
        for (int j = 1; j <= n; ++j) {
            real t = 2 * pi * j / n + 0.3L * k;
            real px;
            real py;
            rotate(a * std::cos(t), b * std::sin(t), f.theta, px, py);
            // A scatter that is the same on every machine: no random numbers.
            st.x(k, j) = f.cx + px + f.scatter * std::sin(7.0L * j + k);
            st.y(k, j) = f.cy + py + f.scatter * std::cos(5.0L * j - k);
        }
        st.par[static_cast<std::size_t>(4 + k)] = a - 2 + 0.5L * k;
    }
    st.npar = 4 + st.ncurve;
    st.par[1] = f.focus + 3;
    st.par[2] = f.cx - 2;
    st.par[3] = f.cy + 1.5L;
    st.par[4] = f.theta - 0.04L;
}

// An engine on `threads` threads that shares out every evaluation, however
// small.
inline engineoptions pooled(int threads) {
    engineoptions o;
    o.threads = threads;
    o.threshold = 1;
    return o;
}

// |actual - expected| <= tolerance, in real.
inline ::testing::AssertionResult near(real actual, real expected, real tolerance) {
    if (std::fabs(actual - expected) <= tolerance) return ::testing::AssertionSuccess();
    char text[160];
    std::snprintf(text, sizeof text, "%.21Lg is %.3Lg from %.21Lg, more than %.3Lg", actual,
                  std::fabs(actual - expected), expected, tolerance);
    return ::testing::AssertionFailure() << text;
}

}  // namespace orbilla::testing
