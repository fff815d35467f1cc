// The parameter vector of the fit, 1-based: 1 the distance from the centre
// to each focus, 2 and 3 the centre's X and Y, 4 the rotation, 4 + k the
// semi-major axis of curve k. A coefficient file may fill up to maxpar
// entries; a run uses npar = ncurve + 4 of them.
#pragma once

#include <array>
#include <string>

#include "model/real.hpp"

namespace orbilla {

inline constexpr int maxpar = 100;

struct params {
    static constexpr int focusindex = 1;
    static constexpr int cxindex = 2;
    static constexpr int cyindex = 3;
    static constexpr int rotationindex = 4;
    // The parameters all curves share come first.
    static constexpr int nshared = 4;
    static constexpr int axisindex(int k) { return nshared + k; }

    int npar = 0;

    real& operator[](int i) { return v_[static_cast<std::size_t>(i)]; }
    real operator[](int i) const { return v_[static_cast<std::size_t>(i)]; }

    real& focus() { return v_[focusindex]; }
    real focus() const { return v_[focusindex]; }
    real& cx() { return v_[cxindex]; }
    real cx() const { return v_[cxindex]; }
    real& cy() { return v_[cyindex]; }
    real cy() const { return v_[cyindex]; }
    // In degrees while typed, echoed and stored, in radians from the start
    // of the fit on.
    real& rotation() { return v_[rotationindex]; }
    real rotation() const { return v_[rotationindex]; }
    real& axis(int k) { return v_[static_cast<std::size_t>(axisindex(k))]; }
    real axis(int k) const { return v_[static_cast<std::size_t>(axisindex(k))]; }
    int ncurve() const { return npar - nshared; }

    // What parameter i is, in the words of the warnings.
    static std::string name(int i);

private:
    std::array<real, maxpar + 1> v_{};
};

// The semi-axes of curve k's ellipse, as the fit, the report and the
// drawing all take them: a = |par[4+k]|, b = sqrt|a a - c c|.
struct semiaxes {
    real a;
    real b;
};
semiaxes axesof(const params& par, int k);

}  // namespace orbilla
