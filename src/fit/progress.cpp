#include "fit/search.hpp"
#include "fit/units.hpp"
#include "text/arith.hpp"
#include "text/numwrite.hpp"

namespace orbilla {

namespace {

void writeblock(textout& out, const runstate& st, real latest, real degree) {
    out.put("Scarto quadratico medio           ").put(fmtreal(latest, 14, 9)).endline();
    out.put("Coordinata calcolata X centro   ").put(fmtreal(st.par[2], 12, 5)).endline();
    out.put("Coordinata calcolata Y centro   ").put(fmtreal(st.par[3], 12, 5)).endline();
    out.put("Rotazione calcolata in gradi    ").put(fmtreal(degree, 12, 5)).endline();
    out.put("Distanza calcolata centro fuoco ").put(fmtreal(st.par[1], 12, 5)).endline();
    for (int k = 1; k <= st.ncurve; ++k)
        out.put("Semiasse maggiore calcolato ")
            .put(fmtint(k, 2))
            .put(" ")
            .put(fmtreal(st.par[static_cast<std::size_t>(4 + k)], 12, 5))
            .endline();
    out.endline();
}

}  // namespace

void progressblock(runstate& st, real latest) {
    // The one value the block computes, checked before any of it is written:
    // a rotation beyond 2e4930 rad overflows in degrees.
    real degree = st.par[4] * degrees;
    checkarith("nel resoconto della ricerca");
    writeblock(st.con, st, latest, degree);
    writeblock(st.report, st, latest, degree);
}

}  // namespace orbilla
