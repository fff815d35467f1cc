// The working precision of every computation: the 80-bit extended real
// (64-bit significand, 15-bit exponent). Results and printed digits depend
// on it, so a build where long double is anything else must not compile.
#pragma once

#include <cstring>
#include <limits>

namespace orbilla {

using real = long double;

static_assert(std::numeric_limits<real>::is_iec559 && std::numeric_limits<real>::digits == 64 &&
                  std::numeric_limits<real>::max_exponent == 16384,
              "real must be the 80-bit extended format");

// Bit for bit: == would take +0 for -0 and never a NaN for itself. The first
// ten bytes are the value; the rest of the object is padding.
inline bool samebits(real x, real y) { return std::memcmp(&x, &y, 10) == 0; }

}  // namespace orbilla
