// Waiting in tests that hold threads: for a condition that another thread
// brings about, for 120 s at most, so that a fault shows as a failed check
// instead of a test that never ends; far beyond what a loaded machine needs.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orbilla::testing {

// False if `ready` did not come within 120 s.
inline bool waitfor(const std::function<bool()>& ready) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ready())
        if (std::chrono::steady_clock::now() > until)
            return false;
        else
            std::this_thread::yield();
    return true;
}

}  // namespace orbilla::testing
