#include <cmath>

#include "fit/geometry.hpp"
#include "fit/objective.hpp"
#include "text/arith.hpp"

namespace orbilla {

void semiaxes(const runstate& st, int k, real& a, real& b) {
    real c = std::fabs(st.par[1]);
    a = std::fabs(st.par[static_cast<std::size_t>(4 + k)]);
    b = std::sqrt(std::fabs(a * a - c * c));
}

void sqmall(runstate& st, real& s) {
    arithscope scope;
    s = 0;
    frame f = makeframe(st.par[2], st.par[3], st.par[4]);
    checkarith(rmsstep);
    for (int k = 1; k <= st.ncurve; ++k) {
        real a;
        real b;
        semiaxes(st, k, a, b);
        checkarith(rmsstep);
        for (int j = 1; j <= st.npt[static_cast<std::size_t>(k)]; ++j) {
            foot p = footpoint(a, b, f, st.x(k, j), st.y(k, j));
            checkarith(rmsstep);
            writewarning(st.con, p.warn);
            real r = resid(a, b, p);
            s = r * r + s;
            checkarith(rmsstep);
        }
    }
    s = std::sqrt(s / static_cast<real>(st.ntot));
    checkarith(rmsstep);
}

}  // namespace orbilla
