/*
 * Turns a refusal by the point tables into a fault whose message gives the limit and a command
 * that reduces the input.
 */
#include "input/capacity.hpp"

#include "model/fault.hpp"

namespace orbilla {

void addcurve(pointtables& pts, const std::string& name) {
    if (!pts.addcurve())
        raise(code_capacity, "troppe curve nel file '" + shownname(name) + "': al massimo " + std::to_string(maxcurve) +
                                 "; 'orbilla-dxf prepara --layer' sceglie le curve da adattare");
}

void addpoint(pointtables& pts, const std::string& name, real x, real y) {
    // A refused point changes nothing, so ncurve() still gives the 1-based number of the full
    // curve.
    if (!pts.addpoint(x, y))
        raise(code_capacity, "troppi punti nella curva " + std::to_string(pts.ncurve()) + " del file '" +
                                 shownname(name) + "': al massimo " + std::to_string(maxpt) +
                                 "; 'orbilla-dxf prepara --dirada' tiene un punto ogni K");
}

}  // namespace orbilla
