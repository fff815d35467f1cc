// What a reader leaves for the readers' tests: its tables, which start with
// curves of an earlier read that the reader must drop, its warnings in
// memory, and what it returned.
#pragma once

#include <utility>
#include <vector>

#include "model/tables.hpp"
#include "text/textout.hpp"

namespace orbilla::testing {

using points = std::vector<std::pair<real, real>>;

struct reading {
    pointtables pts;
    textout warnings = textout::memory("errore standard");
    int lwpolylines = 0;

    reading() {
        pts.allocate();
        for (int k = 0; k < 5; ++k) pts.addcurve();
        pts.addpoint(1, 2);
    }
    points curve(int k) const {
        points got;
        for (int j = 1; j <= pts.npt(k); ++j) got.emplace_back(pts.x(k, j), pts.y(k, j));
        return got;
    }
};

}  // namespace orbilla::testing
