// A run state for the fit's tests: curves given as point lists, the
// console and the report captured in memory.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "model/real.hpp"
#include "driver/runstate.hpp"

namespace orbilla::testing {

using point = std::pair<real, real>;
using curve = std::vector<point>;

// |actual - expected| <= tolerance in real (EXPECT_NEAR works in
// double and would hide the extended digits).
inline ::testing::AssertionResult near(real actual, real expected, real tolerance) {
    if (std::fabs(actual - expected) <= tolerance) return ::testing::AssertionSuccess();
    char text[160];
    std::snprintf(text, sizeof text, "%.21Lg differs from %.21Lg by %.3Lg, more than %.3Lg", actual, expected,
                  std::fabs(actual - expected), tolerance);
    return ::testing::AssertionFailure() << text;
}

// par[1..] as given; npar = 4 + number of curves.
inline void loadstate(runstate& st, const std::vector<curve>& curves, const std::vector<real>& par) {
    st.allocate();
    st.con = textout::memory("console");
    st.report = textout::memory("orbilla.txt");
    st.ncurve = static_cast<int>(curves.size());
    st.ntot = 0;
    for (int k = 1; k <= st.ncurve; ++k) {
        const curve& c = curves[static_cast<std::size_t>(k - 1)];
        st.npt[static_cast<std::size_t>(k)] = static_cast<int>(c.size());
        st.ntot += static_cast<int>(c.size());
        for (int j = 1; j <= static_cast<int>(c.size()); ++j) {
            st.x(k, j) = c[static_cast<std::size_t>(j - 1)].first;
            st.y(k, j) = c[static_cast<std::size_t>(j - 1)].second;
        }
    }
    st.npar = 4 + st.ncurve;
    for (std::size_t i = 0; i < par.size(); ++i) st.par[i + 1] = par[i];
}

// World point of the frame point (a cos t, b sin t) scaled by `scale`, for
// the ellipse with centre (cx, cy) and rotation theta (radians).
inline point onellipse(real a, real b, real cx, real cy, real theta,
                       real t, real scale = 1) {
    // Positive theta turns the focal axis clockwise, Y up.
    real fx = scale * a * std::cos(t);
    real fy = scale * b * std::sin(t);
    return {cx + fx * std::cos(theta) + fy * std::sin(theta), cy - fx * std::sin(theta) + fy * std::cos(theta)};
}

}  // namespace orbilla::testing
