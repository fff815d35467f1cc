#include "output/listpoints.hpp"

#include <cmath>

#include "fit/resid.hpp"
#include "fit/tsolve.hpp"
#include "model/arith.hpp"
#include "output/dxfwriter.hpp"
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

void listpoints(const pointtables& pts, const params& par, real sqm, listingoutput out) {
    frame f = makeframe(par.cx(), par.cy(), par.rotation());
    for (int k = 1; k <= pts.ncurve(); ++k) {
        int n = pts.npt(k);
        real sum = 0;
        out.report.put("Punti sull'orbilla ").put(fmtint(k, 2)).endline();
        out.report.line("          X            Y          Scarto (val. neg. -> punto interno)");
        semiaxes e = axesof(par, k);
        for (int j = 1; j <= n; ++j) {
            real x = pts.x(k, j);
            real y = pts.y(k, j);
            // Checked before the point's warning and again before its row:
            // nothing computed by a faulted operation is written.
            foot p = footpoint(e.a, e.b, f, x, y);
            checkarith("nel calcolo degli scarti finali");
            writewarning(out.con, p.warn);
            real r = resid(e.a, e.b, p);
            checkarith("nel calcolo degli scarti finali");
            pointclass cls = classify(r, sqm);
            out.report.put(fmtint(j, 3))
                .put(" ")
                .put(fmtreal(x, 12, 6))
                .put(" ")
                .put(fmtreal(y, 12, 6))
                .put(" ")
                .put(fmtreal(r, 14, 9))
                .put(cls.mark)
                .endline();
            dxfpoint(out.drawing, cls.layer, cls.colour, x, y);
            sum = sum + r * r;
        }
        // A curve without points has no mean; its line shows 0.
        real rms = n > 0 ? std::sqrt(sum / static_cast<real>(n)) : 0;
        checkarith("nel calcolo dello scarto di una curva");
        out.report.put("SQM curva ").put(fmtreal(rms, 14, 9)).endline();
        out.report.endline();
    }
}

}  // namespace orbilla
