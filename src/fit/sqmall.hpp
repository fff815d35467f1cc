// The RMS objective of the fit: the signed residuals of all points of all
// curves, each against the ellipse of its own curve, under the parameters;
// here the plain sequential pass, which the faster one (objective.hpp)
// follows step for step.
#pragma once

#include "model/params.hpp"
#include "model/real.hpp"
#include "model/tables.hpp"
#include "text/textout.hpp"

namespace orbilla {

// What an arithmetic fault of an evaluation of the objective says.
inline constexpr const char* rmsstep = "nel calcolo dello scarto quadratico medio";

// The RMS, computed sequentially, point by point in order; the warnings of
// the foot-point solver go to `con` as they arise.
//
// An arithmetic fault ends the evaluation where it arises, as a trap would,
// before any later warning is written. The steps, each checked on its own:
// the frame (centre and rotation), then per curve its semi-axes, and per
// point its foot-point iteration (up to its warning) and then the rest of
// its residual with its square added to the sum; last the mean and its
// root. Flags raised before the call are the caller's: they are neither
// taken for a fault of the evaluation nor cleared.
real sqmall(const pointtables& pts, const params& par, textout& con);

}  // namespace orbilla
