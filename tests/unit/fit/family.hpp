// The objective's tests: a family's points and start loaded by the one
// fixture, objectives that share out every evaluation, and the fault of an
// evaluation.
#pragma once

#include <functional>

#include "fit/objective.hpp"
#include "fit/sqmall.hpp"
#include "model/arith.hpp"
#include "model/fault.hpp"
#include "unit/support/family.hpp"
#include "unit/support/faultof.hpp"
#include "unit/support/fitstate.hpp"
#include "unit/support/near.hpp"

namespace orbilla::testing {

inline fitstate loadfamily(const family& f) { return memoryfit(familycurves(f), familystart(f)); }

// An objective on `threads` threads that shares out every evaluation,
// however small.
inline objectiveoptions pooled(int threads) {
    objectiveoptions o;
    o.threads = threads;
    o.alwaysshare = true;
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
