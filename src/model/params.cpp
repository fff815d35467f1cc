#include "model/params.hpp"

namespace orbilla {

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
