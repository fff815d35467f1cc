#include <cmath>

#include "driver/run.hpp"
#include "output/drawing.hpp"
#include "output/dxf.hpp"
#include "output/listing.hpp"

namespace orbilla {

void finish(runstate& st) {
    listpoints(st.pts, st.par, st.sqm, {st.report, st.drawing, st.con});
    st.report.close();
    for (int k = 1; k <= st.pts.ncurve(); ++k) drawellipse(st.drawing, st.par, k == 1, 2 * std::fabs(st.par.axis(k)));
    dxfclose(st.drawing);
    st.drawing.close();
    st.pts.release();
}

}  // namespace orbilla
