/*
 * Stores points in two blocks that outlive clear(), which resets only the counts; allocate and
 * then addcurve must precede addpoint.
 */
#include "model/tables.hpp"

namespace orbilla {

void pointtables::allocate() {
    xpt_.reset(new real[std::size_t{maxcurve} * maxpt]);
    ypt_.reset(new real[std::size_t{maxcurve} * maxpt]);
    clear();
}

void pointtables::release() {
    xpt_.reset();
    ypt_.reset();
}

void pointtables::clear() {
    ncurve_ = 0;
    ntot_ = 0;
}

bool pointtables::addcurve() {
    if (ncurve_ == maxcurve) return false;
    ++ncurve_;
    // clear() leaves old counts in npt_, so a reused slot is zeroed here.
    npt_[static_cast<std::size_t>(ncurve_)] = 0;
    return true;
}

bool pointtables::addpoint(real x, real y) {
    int& n = npt_[static_cast<std::size_t>(ncurve_)];
    if (n == maxpt) return false;
    ++n;
    ++ntot_;
    xpt_[at(ncurve_, n)] = x;
    ypt_[at(ncurve_, n)] = y;
    return true;
}

}  // namespace orbilla
