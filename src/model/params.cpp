/*
 * Derives a curve's semi-axes from the shared focus distance and names parameters.
 */
#include "model/params.hpp"

#include <cmath>

namespace orbilla {

semiaxes axesof(const params& par, int k) {
    real c = std::fabs(par.focus());
    real a = std::fabs(par.axis(k));
    // The inner fabs keeps b real when c exceeds a: a = 3, c = 5 gives 4.
    return {a, std::sqrt(std::fabs(a * a - c * c))};
}

std::string params::name(int i) {
    switch (i) {
    case focusindex: return "distanza centro fuoco";
    case cxindex: return "X centro";
    case cyindex: return "Y centro";
    case rotationindex: return "rotazione";
    default: return "semiasse maggiore " + std::to_string(i - nshared);
    }
}

}  // namespace orbilla
