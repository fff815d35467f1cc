// Angles in extended precision: pi and pi/2 (the extended reals nearest to
// them), a sine and cosine in one call, and the two conversions of the
// rotation, which is typed and printed in degrees and used in radians.
// The conversions are not each other's inverse: degrees become radians
// through pi / 180, while radians become printed degrees through the decimal
// 57.29577951308232, which is not the extended real nearest to 180/pi; the
// printed digits depend on both as they stand.
#pragma once

#include <cmath>

#include "model/real.hpp"

namespace orbilla {

inline constexpr real pi = 3.141592653589793238462643383279502884L;
inline constexpr real halfpi = 1.570796326794896619231321691639751442L;
inline constexpr real degreesperradian = 57.29577951308232L;

// sincosl gives the same values as std::sin and std::cos, in one call.
inline void sincos(real angle, real& s, real& c) { ::sincosl(angle, &s, &c); }

inline real toradians(real degrees) { return degrees * pi / 180; }
inline real todegrees(real radians) { return radians * degreesperradian; }

}  // namespace orbilla
