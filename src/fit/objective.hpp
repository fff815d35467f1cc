// The RMS objective of the fit: the signed residuals of all points of all
// curves, each against the ellipse of its own curve, under `par`.
#pragma once

#include "driver/runstate.hpp"

namespace orbilla {

// Semi-axes of curve k's ellipse: a = |par[4+k]|, b = sqrt|a a - c c|.
void semiaxes(const runstate& st, int k, long double& a, long double& b);

// The RMS into s, computed sequentially, point by point in order; the
// warnings of the foot-point solver go to the console as they arise.
void sqmall(runstate& st, long double& s);

}  // namespace orbilla
