#include <cmath>

#include "fit/geometry.hpp"
#include "fit/objective.hpp"
#include "output/drawing.hpp"
#include "output/dxf.hpp"
#include "text/arith.hpp"
#include "text/numwrite.hpp"

namespace orbilla {

namespace {

struct pointclass {
    const char* mark;
    const char* layer;
    int colour;
};

// Against the overall RMS, with strict comparisons: a residual of exactly
// sqm is near, one of exactly 2 sqm is middle.
pointclass classify(real r, real sqm) {
    real size = std::fabs(r);
    if (size > 2 * sqm) return {"  **", "Maggiore_scarto_doppio", 1};
    if (size > sqm) return {"  *", "Scarto", 2};
    return {"", "Minore_scarto", 7};
}

}  // namespace

void listpoints(runstate& st) {
    frame f = makeframe(st.par[2], st.par[3], st.par[4]);
    for (int k = 1; k <= st.ncurve; ++k) {
        int n = st.npt[static_cast<std::size_t>(k)];
        real sum = 0;
        st.report.put("Punti sull'orbilla ").put(fmtint(k, 2)).endline();
        st.report.line("          X            Y          Scarto (val. neg. -> punto interno)");
        real a;
        real b;
        semiaxes(st, k, a, b);
        for (int j = 1; j <= n; ++j) {
            real x = st.x(k, j);
            real y = st.y(k, j);
            // Checked before the point's warning and again before its row:
            // nothing computed by a faulted operation is written.
            foot p = footpoint(a, b, f, x, y);
            checkarith("nel calcolo degli scarti finali");
            writewarning(st.con, p.warn);
            real r = resid(a, b, p);
            checkarith("nel calcolo degli scarti finali");
            pointclass cls = classify(r, st.sqm);
            st.report.put(fmtint(j, 3))
                .put(" ")
                .put(fmtreal(x, 12, 6))
                .put(" ")
                .put(fmtreal(y, 12, 6))
                .put(" ")
                .put(fmtreal(r, 14, 9))
                .put(cls.mark)
                .endline();
            dxfpoint(st.drawing, cls.layer, cls.colour, x, y);
            sum = sum + r * r;
        }
        // A curve without points has no mean; its line shows 0.
        real rms = n > 0 ? std::sqrt(sum / static_cast<real>(n)) : 0;
        checkarith("nel calcolo dello scarto di una curva");
        st.report.put("SQM curva ").put(fmtreal(rms, 14, 9)).endline();
        st.report.endline();
    }
}

}  // namespace orbilla
