// The RMS objective of the fit: the signed residuals of all points of all
// curves, each against the ellipse of its own curve, under `par`.
#pragma once

#include "model/real.hpp"
#include "driver/runstate.hpp"

namespace orbilla {

// Semi-axes of curve k's ellipse: a = |par[4+k]|, b = sqrt|a a - c c|.
void semiaxes(const runstate& st, int k, real& a, real& b);

// What an arithmetic fault of an evaluation of the objective says.
inline constexpr const char* rmsstep = "nel calcolo dello scarto quadratico medio";

// The RMS into s, computed sequentially, point by point in order; the
// warnings of the foot-point solver go to the console as they arise.
//
// An arithmetic fault ends the evaluation where it arises, as a trap would,
// before any later warning is written. The steps, each checked on its own:
// the frame (centre and rotation), then per curve its semi-axes, and per
// point its foot-point iteration (up to its warning) and then the rest of
// its residual with its square added to the sum; last the mean and its
// root. Flags raised before the call are the caller's: they are neither
// taken for a fault of the evaluation nor cleared.
void sqmall(runstate& st, real& s);

}  // namespace orbilla
