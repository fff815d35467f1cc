// The foot-point solver: where on an ellipse the normal through a point
// meets it, by a safeguarded false position on the foot-point condition,
// with the console line of an iteration that did not converge.
#pragma once

#include "model/real.hpp"
#include "text/textout.hpp"

namespace orbilla {

// Set by tsolve when its iteration did not converge: the caller writes the
// console line "Errore in tsolve. dt=" with dt, in the order of the points.
struct footwarn {
    bool raised = false;
    real dt = 0;
};

// The foot-point parameter t in [0, pi/2] of the point (x, y), folded into
// the first quadrant, on the ellipse (a cos t, b sin t).
real tsolve(real a, real b, real x, real y, footwarn& warn);

// The console line of a non-converged tsolve, written by every pass over
// the points in the order of the points.
void writewarning(textout& con, const footwarn& warn);

}  // namespace orbilla
