#include "fit/progress.hpp"

#include "model/angles.hpp"
#include "model/arith.hpp"
#include "text/numwrite.hpp"

namespace orbilla {

namespace {

void writeblock(textout& out, const params& par, real latest, real degree) {
    out.put("Scarto quadratico medio           ").put(fmtreal(latest, 14, 9)).endline();
    out.put("Coordinata calcolata X centro   ").put(fmtreal(par.cx(), 12, 5)).endline();
    out.put("Coordinata calcolata Y centro   ").put(fmtreal(par.cy(), 12, 5)).endline();
    out.put("Rotazione calcolata in gradi    ").put(fmtreal(degree, 12, 5)).endline();
    out.put("Distanza calcolata centro fuoco ").put(fmtreal(par.focus(), 12, 5)).endline();
    for (int k = 1; k <= par.ncurve(); ++k)
        out.put("Semiasse maggiore calcolato ")
            .put(fmtint(k, 2))
            .put(" ")
            .put(fmtreal(par.axis(k), 12, 5))
            .endline();
    out.endline();
}

}  // namespace

void progressblock(const params& par, real latest, textout& con, textout& report) {
    // The one value the block computes, checked before any of it is written:
    // a rotation beyond 2e4930 rad overflows in degrees.
    real degree = todegrees(par.rotation());
    checkarith("nel resoconto della ricerca");
    writeblock(con, par, latest, degree);
    writeblock(report, par, latest, degree);
}

}  // namespace orbilla
