#include "synthetic.hpp"

#include <cmath>
#include <random>

#include "fit/frame.hpp"
#include "model/angles.hpp"

namespace orbilla {

namespace {

// Box-Muller on the generator's raw output, so the points do not depend on
// the library's normal distribution.
real gauss(std::mt19937_64& rng) {
    real u1 = (static_cast<real>(rng() >> 11) + 1) / 9007199254740993.0L;
    real u2 = static_cast<real>(rng() >> 11) / 9007199254740992.0L;
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * pi * u2);
}

}  // namespace

void synthetic(benchstate& st, const std::vector<int>& sizes, real arc, unsigned long seed) {
    const real cx = 120;
    const real cy = 85;
    const real theta = 25 * pi / 180;
    const real focus = 30;
    const real noise = 0.05L;
    // A whole ellipse starts at its vertex; an arc is centred a little past
    // it, so that no axis of the ellipse is an axis of the arc's symmetry.
    const real span = arc * pi / 180;
    const bool whole = arc >= 360;
    const real start = whole ? 0 : -span / 2 + pi / 8;
    std::mt19937_64 rng(seed);
    st.pts.allocate();
    int ncurve = static_cast<int>(sizes.size());
    for (int k = 1; k <= ncurve; ++k) {
        int n = sizes[static_cast<std::size_t>(k - 1)];
        real a = 40 + 6 * k;
        real b = std::sqrt(a * a - focus * focus);
        st.pts.addcurve();
        for (int j = 1; j <= n; ++j) {
            real t = whole ? 2 * pi * (j - 1) / n : start + span * (j - 1) / (n - 1);
            real px;
            real py;
            turn::by(theta).apply(a * std::cos(t), b * std::sin(t), px, py);
            real x = cx + px + noise * gauss(rng);
            real y = cy + py + noise * gauss(rng);
            st.pts.addpoint(x, y);
        }
        st.par.axis(k) = a - 1.5L + 0.1L * k;
    }
    st.par.npar = ncurve + params::nshared;
    st.par.focus() = focus + 2;
    st.par.cx() = cx - 1.5L;
    st.par.cy() = cy + 1;
    st.par.rotation() = theta + 0.05L;
}

}  // namespace orbilla
