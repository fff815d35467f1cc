// The thread pool: every task of every job runs exactly once, jobs follow
// each other without losing or repeating tasks, and the work is really
// shared between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "fit/workpool.hpp"

namespace orbilla::testing {
namespace {

TEST(Workpool, RunsEveryTaskOnceInJobAfterJob) {
    for (int threads : {1, 2, 8}) {
        workpool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        for (int n : {0, 1, 2, 7, 1000}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n) + " tasks");
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(n));
            for (int job = 0; job < 300; ++job) pool.run(n, [&](int i) { runs[static_cast<std::size_t>(i)].fetch_add(1); });
            for (int i = 0; i < n; ++i) ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), 300) << "task " << i;
        }
    }
}

// Every task waits until a second thread has joined in, so the job can only
// finish if the pool's workers take tasks while the caller is busy.
TEST(Workpool, SharesTheTasksOfAJobBetweenThreads) {
    workpool pool(4);
    std::mutex m;
    std::set<std::thread::id> seen;
    std::atomic<bool> gaveup{false};
    pool.run(16, [&](int) {
        {
            std::lock_guard<std::mutex> lock(m);
            seen.insert(std::this_thread::get_id());
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m);
                if (seen.size() >= 2) return;
            }
            if (std::chrono::steady_clock::now() > until) {
                gaveup = true;
                return;
            }
            std::this_thread::yield();
        }
    });
    EXPECT_FALSE(gaveup.load());
    EXPECT_GE(seen.size(), 2u);
}

// Jobs after a long pause find sleeping workers and must wake them.
TEST(Workpool, WakesWorkersThatHaveGoneToSleep) {
    workpool pool(3);
    std::atomic<int> total{0};
    for (int job = 0; job < 3; ++job) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pool.run(50, [&](int) { total.fetch_add(1); });
    }
    EXPECT_EQ(total.load(), 150);
}

}  // namespace
}  // namespace orbilla::testing
