/*
 * Writes the results after the fit, and releases the points only once the listing and the curve
 * loop have used them.
 */
#include "driver/run.hpp"
#include "output/drawellipse.hpp"
#include "output/dxfwriter.hpp"
#include "output/listpoints.hpp"

namespace orbilla {

void finish(runstate& st) {
    listpoints(st.pts, st.par, st.sqm, {st.report, st.drawing, st.con});
    st.report.close();
    for (int k = 1; k <= st.pts.ncurve(); ++k) drawellipse(st.drawing, st.par, k);
    dxfclose(st.drawing);
    st.drawing.close();
    st.pts.release();
}

}  // namespace orbilla
