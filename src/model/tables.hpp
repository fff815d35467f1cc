// The point tables: X and Y of point j of curve k, 1-based as curves and
// points are numbered in every text the run writes. Each table is one block
// of maxcurve x maxpt reals, allocated once and not cleared: only the points
// added are ever read.
#pragma once

#include <array>
#include <memory>

#include "model/real.hpp"

namespace orbilla {

inline constexpr int maxcurve = 30;
inline constexpr int maxpt = 2000;

class pointtables {
public:
    // Both tables, with no curve in them.
    void allocate();
    void release();
    bool allocated() const { return xpt_ != nullptr; }

    int ncurve() const { return ncurve_; }
    int npt(int k) const { return npt_[static_cast<std::size_t>(k)]; }
    // The sum of npt over all curves.
    int ntot() const { return ntot_; }
    real x(int k, int j) const { return xpt_[at(k, j)]; }
    real y(int k, int j) const { return ypt_[at(k, j)]; }

    // No curve, the tables kept.
    void clear();
    // A new, empty curve; false, and nothing added, when maxcurve are there.
    bool addcurve();
    // A new point of the last curve; false, and nothing added, when it has
    // maxpt already.
    bool addpoint(real x, real y);

private:
    static std::size_t at(int k, int j) {
        return static_cast<std::size_t>(k - 1) * maxpt + static_cast<std::size_t>(j - 1);
    }

    std::unique_ptr<real[]> xpt_;
    std::unique_ptr<real[]> ypt_;
    int ncurve_ = 0;
    std::array<int, maxcurve + 1> npt_{};
    int ntot_ = 0;
};

}  // namespace orbilla
