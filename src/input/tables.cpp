/*
 * Appends curves and points to the run state, testing each limit before changing a count; addpoint
 * fills the last curve, so addcurve comes first.
 */
#include "input/readers.hpp"

#include "text/fault.hpp"

namespace orbilla {

void addcurve(runstate& st) {
    if (st.ncurve == maxcurve)
        raise(code_capacity, "troppe curve nel file '" + st.infile + "': al massimo " + std::to_string(maxcurve));
    ++st.ncurve;
    // addpoint increments before storing, so 0 puts the first point at 1.
    st.npt[static_cast<std::size_t>(st.ncurve)] = 0;
}

void addpoint(runstate& st, real x, real y) {
    int& n = st.npt[static_cast<std::size_t>(st.ncurve)];
    if (n == maxpt)
        raise(code_capacity, "troppi punti nella curva " + std::to_string(st.ncurve) + " del file '" + st.infile +
                                 "': al massimo " + std::to_string(maxpt));
    ++n;
    st.x(st.ncurve, n) = x;
    st.y(st.ncurve, n) = y;
}

}  // namespace orbilla
