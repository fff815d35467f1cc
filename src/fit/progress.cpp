#include "fit/search.hpp"
#include "fit/units.hpp"
#include "text/numwrite.hpp"

namespace orbilla {

namespace {

void writeblock(textout& out, const runstate& st, long double latest) {
    out.put("Scarto quadratico medio           ").put(fmtreal(latest, 14, 9)).endline();
    out.put("Coordinata calcolata X centro   ").put(fmtreal(st.par[2], 12, 5)).endline();
    out.put("Coordinata calcolata Y centro   ").put(fmtreal(st.par[3], 12, 5)).endline();
    out.put("Rotazione calcolata in gradi    ").put(fmtreal(st.par[4] * degrees, 12, 5)).endline();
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

void progressblock(runstate& st, long double latest) {
    writeblock(st.con, st, latest);
    writeblock(st.report, st, latest);
}

}  // namespace orbilla
