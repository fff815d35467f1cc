#include "input/capacity.hpp"

#include "model/fault.hpp"

namespace orbilla {

void addcurve(pointtables& pts, const std::string& name) {
    if (!pts.addcurve())
        raise(code_capacity, "troppe curve nel file '" + name + "': al massimo " + std::to_string(maxcurve));
}

void addpoint(pointtables& pts, const std::string& name, real x, real y) {
    if (!pts.addpoint(x, y))
        raise(code_capacity, "troppi punti nella curva " + std::to_string(pts.ncurve()) + " del file '" + name +
                                 "': al massimo " + std::to_string(maxpt));
}

}  // namespace orbilla
