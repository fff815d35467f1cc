// The fault an action raises, for tests that check its code and message.
// An action that raises none gives code 0 and an empty message, so a check
// for the expected nonzero code fails and shows that nothing was raised.
#pragma once

#include <functional>

#include "model/fault.hpp"

namespace orbilla::testing {

inline fault faultof(const std::function<void()>& action) {
    try {
        action();
    } catch (const fault& f) {
        return f;
    }
    return fault{0, ""};
}

}  // namespace orbilla::testing
