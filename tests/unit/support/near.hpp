// |actual - expected| <= tolerance in extended precision (EXPECT_NEAR works
// in double and would hide the extended digits).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "model/real.hpp"

namespace orbilla::testing {

inline ::testing::AssertionResult near(real actual, real expected, real tolerance) {
    if (std::fabs(actual - expected) <= tolerance) return ::testing::AssertionSuccess();
    char text[160];
    std::snprintf(text, sizeof text, "%.21Lg is %.3Lg from %.21Lg, more than %.3Lg", actual,
                  std::fabs(actual - expected), expected, tolerance);
    return ::testing::AssertionFailure() << text;
}

}  // namespace orbilla::testing
