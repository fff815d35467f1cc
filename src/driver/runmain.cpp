#include "driver/runmain.hpp"

#include <optional>

#include "driver/coeffile.hpp"
#include "driver/dialogue.hpp"
#include "driver/fatalexit.hpp"
#include "driver/fitrun.hpp"
#include "driver/folderlock.hpp"
#include "driver/outputkind.hpp"
#include "model/arith.hpp"
#include "output/drawellipse.hpp"
#include "output/dxfwriter.hpp"
#include "output/listpoints.hpp"
#include "output/report.hpp"

namespace orbilla {

void runstart(runstate& st) {
    st.pts.allocate();
    inputread got = askinput(st);
    // Created only now, so that a fault while reading leaves an earlier
    // report untouched.
    st.report = textout::create("orbilla.txt");
    writeheader(st.report, st.infile, st.pts);
    askstart(st, got);
    writeapprox(st.report, st.par);
    writecoef(st.infile, st.par);
}

// The steps of a run in their order. A fault ends the run in the step where
// it arises: orbilla.txt exists from runstart's header on, orbilla.coe from
// runstart's end, orbilla.dxf from after the console summary.
int runmain(runstate& st) {
    // Held to the end, the fatal-error exit included, so that no other run
    // writes here while this one still closes its files.
    std::optional<folderlock> lock;
    return guarded(st, [&st, &lock] {
        cleararith();
        lock.emplace();
        refusenonfileoutputs({"orbilla.txt", "orbilla.coe", "orbilla.dxf"});
        runstart(st);
        real sqm = fitrun(st);
        writesummary(st.con, st.par, sqm);
        st.drawing = textout::create("orbilla.dxf");
        dxfopen(st.drawing);
        writefinal(st.report, st.par, sqm);
        listpoints(st.pts, st.par, sqm, {st.report, st.drawing, st.con});
        st.report.close();
        for (int k = 1; k <= st.pts.ncurve(); ++k) drawellipse(st.drawing, st.par, k);
        dxfclose(st.drawing);
        st.drawing.close();
        st.pts.release();
    });
}

}  // namespace orbilla
