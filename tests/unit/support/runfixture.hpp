// The run state of the unit tests: the tables allocated and holding the
// curves given, the parameters given (npar = 4 + the number of curves), the
// console, warnings, report and drawing written to memory, and no
// arithmetic flag left from before.
#pragma once

#include <vector>

#include "driver/runstate.hpp"
#include "fit/fitsearch.hpp"
#include "model/arith.hpp"
#include "unit/support/ellipse.hpp"

namespace orbilla::testing {

using curve = std::vector<point>;

inline runstate memoryrun(const std::vector<curve>& curves = {}, const std::vector<real>& par = {}) {
    cleararith();
    runstate st;
    st.pts.allocate();
    for (const curve& c : curves) {
        st.pts.addcurve();
        for (const point& p : c) st.pts.addpoint(p.first, p.second);
    }
    st.par.npar = params::nshared + st.pts.ncurve();
    for (std::size_t i = 0; i < par.size(); ++i) st.par[static_cast<int>(i) + 1] = par[i];
    st.con = textout::memory("uscita standard");
    st.warnings = textout::memory("errore standard");
    st.report = textout::memory("orbilla.txt");
    st.drawing = textout::memory("orbilla.dxf");
    return st;
}

// The curves the tables hold.
inline std::vector<curve> curvesof(const pointtables& pts) {
    std::vector<curve> got(static_cast<std::size_t>(pts.ncurve()));
    for (int k = 1; k <= pts.ncurve(); ++k)
        for (int j = 1; j <= pts.npt(k); ++j) got[static_cast<std::size_t>(k - 1)].push_back({pts.x(k, j), pts.y(k, j)});
    return got;
}

// The tables read again, in the same storage, as a reader would fill them
// from a file holding `curves`.
inline void refill(pointtables& pts, const std::vector<curve>& curves) {
    pts.clear();
    for (const curve& c : curves) {
        pts.addcurve();
        for (const point& p : c) pts.addpoint(p.first, p.second);
    }
}

// The tables read again with point j of curve k moved to p.
inline void movepoint(pointtables& pts, int k, int j, point p) {
    std::vector<curve> curves = curvesof(pts);
    curves[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(j - 1)] = p;
    refill(pts, curves);
}

// The search as the driver runs it, its RMS left in st.sqm.
inline void runsearch(runstate& st, int nevmax, const evaluator& rms) {
    st.sqm = fitsearch(st.par, st.pts, nevmax, rms, {st.con, st.report, st.warnings});
}

}  // namespace orbilla::testing
