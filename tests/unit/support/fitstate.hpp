// What the parts below the driver work on, for their unit tests: the point
// tables allocated and holding the curves given, the parameters given
// (npar = 4 + the number of curves), and the console, warnings, report and
// drawing written to memory, with no arithmetic flag left from before.
#pragma once

#include <vector>

#include "fit/fitsearch.hpp"
#include "model/arith.hpp"
#include "model/params.hpp"
#include "model/real.hpp"
#include "model/tables.hpp"
#include "output/report.hpp"
#include "text/textout.hpp"
#include "unit/support/ellipse.hpp"

namespace orbilla::testing {

using curve = std::vector<point>;

struct fitstate {
    pointtables pts;
    params par;
    real sqm = 0;  // the RMS the search ended on
    textout con = textout::memory("uscita standard");
    textout warnings = textout::memory("errore standard");
    textout report = textout::memory("orbilla.txt");
    textout drawing = textout::memory("orbilla.dxf");
};

// The tables read again, in the same storage, as a reader would fill them
// from a file holding `curves`.
inline void refill(pointtables& pts, const std::vector<curve>& curves) {
    pts.clear();
    for (const curve& c : curves) {
        pts.addcurve();
        for (const point& p : c) pts.addpoint(p.first, p.second);
    }
}

// Tables and parameters as given: par[1], par[2], ... in turn.
inline void load(pointtables& pts, params& par, const std::vector<curve>& curves, const std::vector<real>& values) {
    cleararith();
    pts.allocate();
    refill(pts, curves);
    par.npar = params::nshared + pts.ncurve();
    for (std::size_t i = 0; i < values.size(); ++i) par[static_cast<int>(i) + 1] = values[i];
}

inline fitstate memoryfit(const std::vector<curve>& curves = {}, const std::vector<real>& par = {}) {
    fitstate st;
    load(st.pts, st.par, curves, par);
    return st;
}

// The curves the tables hold.
inline std::vector<curve> curvesof(const pointtables& pts) {
    std::vector<curve> got(static_cast<std::size_t>(pts.ncurve()));
    for (int k = 1; k <= pts.ncurve(); ++k)
        for (int j = 1; j <= pts.npt(k); ++j)
            got[static_cast<std::size_t>(k - 1)].push_back({pts.x(k, j), pts.y(k, j)});
    return got;
}

// The tables read again with point j of curve k moved to p.
inline void movepoint(pointtables& pts, int k, int j, point p) {
    std::vector<curve> curves = curvesof(pts);
    curves[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(j - 1)] = p;
    refill(pts, curves);
}

// The search as the driver runs it, its progress blocks on st.con and in
// st.report, its RMS left in st.sqm.
inline void runsearch(fitstate& st, int nevmax, const evaluator& rms) {
    const progresswriter progress = [&st](const params& par, real latest) {
        progressblock(par, latest, st.con, st.report);
    };
    st.sqm = fitsearch(st.par, st.pts, nevmax, rms, {progress, st.warnings});
}

// How often `what` occurs in `text`, overlapping occurrences included.
inline int countof(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace orbilla::testing
