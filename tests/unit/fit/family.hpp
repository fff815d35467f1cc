// Run states for the objective's tests: curves sampled from a known family
// of confocal ellipses, with a small deterministic scatter, built by the one
// test fixture, so that two runs can be compared byte for byte.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "driver/runstate.hpp"
#include "fit/resid.hpp"
#include "fit/objective.hpp"
#include "fit/sqmall.hpp"
#include "model/arith.hpp"
#include "model/fault.hpp"
#include "model/real.hpp"
#include "unit/support/faultof.hpp"
#include "unit/support/near.hpp"
#include "unit/support/runfixture.hpp"

namespace orbilla::testing {

struct family {
    real cx = 120;
    real cy = 85;
    real theta = 25 * pi / 180;  // radians, clockwise positive
    real focus = 30;
    std::vector<real> axes{50, 70};
    std::vector<int> counts{14, 19};
    real scatter = 0.05L;
};

// The points of `f`, and starting parameters a little off the truth, in
// search units (rotation in radians).
inline runstate loadfamily(const family& f) {
    std::vector<curve> curves;
    std::vector<real> par{f.focus + 3, f.cx - 2, f.cy + 1.5L, f.theta - 0.04L};
    for (int k = 1; k <= static_cast<int>(f.axes.size()); ++k) {
        real a = f.axes[static_cast<std::size_t>(k - 1)];
        real b = std::sqrt(a * a - f.focus * f.focus);
        int n = f.counts[static_cast<std::size_t>(k - 1)];
        curve c;
        for (int j = 1; j <= n; ++j) {
            real t = 2 * pi * j / n + 0.3L * k;
            point p = ellipse{a, b, f.cx, f.cy, f.theta}.on(t);
            // A scatter that is the same on every machine: no random numbers.
            c.push_back({p.first + f.scatter * std::sin(7.0L * j + k), p.second + f.scatter * std::cos(5.0L * j - k)});
        }
        curves.push_back(c);
        par.push_back(a - 2 + 0.5L * k);
    }
    return memoryrun(curves, par);
}

// An objective on `threads` threads that shares out every evaluation,
// however small.
inline objectiveoptions pooled(int threads) {
    objectiveoptions o;
    o.threads = threads;
    o.threshold = 1;
    return o;
}

// The fault of an evaluation: one it raises, or a flag it leaves behind.
// The flags are cleared before and after.
inline fault evaluationfault(const std::function<void()>& evaluation) {
    cleararith();
    fault f = faultof([&] {
        evaluation();
        checkarith(rmsstep);
    });
    cleararith();
    return f;
}

}  // namespace orbilla::testing
