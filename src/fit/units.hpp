// The factor from radians to degrees of every printed rotation. It is the
// decimal written here, which is not exactly the extended real nearest to
// 180/pi; the printed degrees depend on it.
#pragma once

#include "model/real.hpp"

namespace orbilla {

inline constexpr real degrees = 57.29577951308232L;

}  // namespace orbilla
