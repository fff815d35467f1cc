/*
 * Sums the squared residuals of all points in one sequential pass and returns the root of their
 * mean, checking arithmetic flags between steps.
 */
#include "fit/sqmall.hpp"

#include <cmath>

#include "fit/resid.hpp"
#include "model/arith.hpp"

namespace orbilla {

real sqmall(const pointtables& pts, const params& par, textout& con) {
    arithscope scope;
    real s = 0;
    frame f = makeframe(par.cx(), par.cy(), par.rotation());
    checkarith(rmsstep);
    for (int k = 1; k <= pts.ncurve(); ++k) {
        semiaxes e = axesof(par, k);
        checkarith(rmsstep);
        for (int j = 1; j <= pts.npt(k); ++j) {
            foot p = footpoint(e.a, e.b, f, pts.x(k, j), pts.y(k, j));
            checkarith(rmsstep);
            writewarning(con, p.warn);
            real r = resid(e.a, e.b, p);
            // The rounding depends on this order of addition, which objective::addup repeats to
            // match bit for bit.
            s = r * r + s;
            checkarith(rmsstep);
        }
    }
    // Residuals 3 and -4 over two points give sqrt(25 / 2), about 3.54.
    s = std::sqrt(s / static_cast<real>(pts.ntot()));
    checkarith(rmsstep);
    return s;
}

}  // namespace orbilla
