#include <cmath>

#include "driver/run.hpp"
#include "output/drawing.hpp"
#include "output/dxf.hpp"

namespace orbilla {

void finish(runstate& st) {
    listpoints(st);
    st.report.close();
    for (int k = 1; k <= st.ncurve; ++k) {
        st.firstcurve = k == 1;
        drawellipse(st, st.firstcurve, 2 * std::fabs(st.par[static_cast<std::size_t>(4 + k)]));
    }
    dxfclose(st.drawing);
    st.drawing.close();
    st.release();
}

}  // namespace orbilla
