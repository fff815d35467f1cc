// The thread pool: every task of every job gets exactly one kept copy, jobs
// follow each other without losing tasks, the work is really shared between
// threads, a job finishes without a thread that is held inside it, and a
// worker slow to enter a job holds up no other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "parallel/workpool.hpp"
#include "unit/support/waitfor.hpp"

namespace orbilla::testing {
namespace {

using namespace std::chrono_literals;

// Records which copies of which task ran, and on which thread.
class recordjob final : public workjob {
public:
    std::function<void(int, int)> body;
    std::vector<std::atomic<int>> runs;  // task i, copy c at i * maxcopies + c
    std::mutex m;
    std::set<std::thread::id> threads;

    void start(int n) {
        runs = std::vector<std::atomic<int>>(static_cast<std::size_t>(n * maxcopies));
        threads.clear();
        reset(n);
    }
    int copiesof(int i) const {
        int n = 0;
        for (int c = 0; c < maxcopies; ++c) n += runs[static_cast<std::size_t>(i * maxcopies + c)].load();
        return n;
    }

private:
    void compute(int i, int copy) override {
        {
            std::lock_guard<std::mutex> lock(m);
            threads.insert(std::this_thread::get_id());
        }
        if (body) body(i, copy);
        runs[static_cast<std::size_t>(i * maxcopies + copy)].fetch_add(1);
    }
};

TEST(Workpool, KeepsOneCopyOfEveryTaskInJobAfterJob) {
    for (int threads : {1, 2, 8}) {
        workpool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        for (int n : {0, 1, 2, 7, 1000}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n) + " tasks");
            recordjob job;
            long computed = 0;
            for (int round = 0; round < 100; ++round) {
                job.start(n);
                pool.run(job);
                ASSERT_TRUE(waitfor([&] { return pool.idle(job); }));
                for (int i = 0; i < n; ++i) {
                    int w = job.winner(i);
                    ASSERT_TRUE(w >= 0 && w < workjob::maxcopies) << "task " << i;
                    ASSERT_EQ(job.runs[static_cast<std::size_t>(i * workjob::maxcopies + w)].load(), 1) << "task " << i;
                    computed += job.copiesof(i);
                }
            }
            // Every copy beyond the kept one was dropped, and counted.
            EXPECT_EQ(computed - 100L * n, job.dropped());
        }
    }
}

// Every task waits until a second thread has joined in, so a job can only
// finish if the pool's workers take tasks while the caller is busy: with
// workers polling, and with workers that block at once and, after a pause
// long enough for every one of them to block, must be woken. In every round
// a thread other than the caller must have computed a task; without one the
// first task gives up after 10 s, the others at once, and the round fails.
TEST(Workpool, SharesTheTasksOfAJobBetweenThreads) {
    const struct {
        const char* what;
        int spin;
        std::chrono::milliseconds pause;
        int rounds;
    } rows[] = {{"polling", 200, 0ms, 5}, {"blocked", 0, 20ms, 3}};
    const std::thread::id caller = std::this_thread::get_id();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        workpool pool(4, row.spin);
        recordjob job;
        std::atomic<bool> gaveup{false};
        std::atomic<int> byworkers{0};
        job.body = [&](int, int) {
            if (std::this_thread::get_id() != caller) ++byworkers;
            if (gaveup.load()) return;
            if (!waitfor([&] {
                    std::lock_guard<std::mutex> lock(job.m);
                    return job.threads.size() >= 2;
                }))
                gaveup = true;
        };
        for (int round = 0; round < row.rounds; ++round) {
            SCOPED_TRACE(round);
            std::this_thread::sleep_for(row.pause);
            ASSERT_TRUE(waitfor([&] { return pool.idle(job); }));
            byworkers = 0;
            job.start(16);
            pool.run(job);
            ASSERT_TRUE(waitfor([&] { return pool.idle(job); }));
            EXPECT_FALSE(gaveup.load());
            EXPECT_GT(byworkers.load(), 0);
        }
    }
}

// A search alternates evaluations that the calling thread does alone with
// ones it shares out, as the measured costs decide: a job run alone must
// never reach a worker, and a shared one after it must reach one, whether
// the workers are still polling or have parked meanwhile. Every task of a
// shared job waits (10 s at most) until a second thread has joined in, so
// a shared job that no worker takes fails its round.
TEST(Workpool, RunsAloneJobsOnTheCallerAndSharesTheNextOne) {
    const struct {
        const char* what;
        std::chrono::milliseconds pause;
    } rows[] = {{"polling", 0ms}, {"parked", 5ms}};
    const std::thread::id caller = std::this_thread::get_id();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        workpool pool(4, 200);
        recordjob job;
        std::atomic<bool> shared{false};
        std::atomic<bool> gaveup{false};
        job.body = [&](int, int) {
            if (!shared.load() || gaveup.load()) return;
            if (!waitfor([&] {
                    std::lock_guard<std::mutex> lock(job.m);
                    return job.threads.size() >= 2;
                }))
                gaveup = true;
        };
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            for (bool alone : {true, false}) {
                std::this_thread::sleep_for(row.pause);
                ASSERT_TRUE(waitfor([&] { return pool.idle(job); }));
                shared = !alone;
                job.start(16);
                pool.run(job, alone);
                ASSERT_TRUE(waitfor([&] { return pool.idle(job); }));
                std::lock_guard<std::mutex> lock(job.m);
                if (alone) {
                    EXPECT_EQ(job.threads, std::set<std::thread::id>{caller});
                } else {
                    EXPECT_FALSE(gaveup.load());
                    EXPECT_GE(job.threads.size(), 2u);
                }
            }
        }
    }
}

// The first task a worker takes stops it until released, while the calling
// thread waits in its own first task until the worker is held: so a worker
// is always held, whatever the order in which the threads start. The job
// must end without it, a second job must run without it, and its copy,
// when it comes, must be dropped.
TEST(Workpool, FinishesAJobWithoutAThreadHeldInsideIt) {
    workpool pool(3);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> heldtask{-1};
    std::atomic<int> heldcopy{-1};
    std::atomic<bool> release{false};
    std::atomic<bool> stuck{false};
    std::thread::id heldthread;
    recordjob job;
    job.body = [&](int i, int copy) {
        if (std::this_thread::get_id() == caller) {
            if (!waitfor([&] { return heldtask.load() >= 0; })) stuck = true;
            return;
        }
        int none = -1;
        if (!heldtask.compare_exchange_strong(none, i)) return;
        heldcopy = copy;
        {
            std::lock_guard<std::mutex> lock(job.m);
            heldthread = std::this_thread::get_id();
        }
        if (!waitfor([&] { return release.load(); })) stuck = true;
    };
    const int n = 12;
    job.start(n);
    pool.run(job);
    ASSERT_FALSE(stuck.load());
    const int i = heldtask.load();
    ASSERT_GE(i, 0);
    // Every task has a kept copy already, the held one's from another thread.
    for (int t = 0; t < n; ++t) EXPECT_GE(job.winner(t), 0);
    EXPECT_NE(job.winner(i), heldcopy.load());
    EXPECT_FALSE(pool.idle(job));

    // A second job, while the worker is still held in the first.
    recordjob other;
    other.start(40);
    pool.run(other);
    for (int t = 0; t < 40; ++t) EXPECT_GE(other.copiesof(t), 1);
    EXPECT_TRUE(waitfor([&] { return pool.idle(other); }));
    {
        std::lock_guard<std::mutex> lock(job.m);
        EXPECT_EQ(other.threads.count(heldthread), 0u);
    }

    release = true;
    ASSERT_TRUE(waitfor([&] { return pool.idle(job); }));
    EXPECT_EQ(job.runs[static_cast<std::size_t>(i * workjob::maxcopies + heldcopy.load())].load(), 1);
    EXPECT_NE(job.winner(i), heldcopy.load());
    long computed = 0;
    for (int t = 0; t < n; ++t) computed += job.copiesof(t);
    EXPECT_EQ(job.dropped(), computed - n);
    EXPECT_GE(job.dropped(), 1);
}

// A worker that has found a job in hand is stopped by the hook before it
// looks again and enters, while the calling thread does the whole job. The
// worker may hold up only the job it found: another job must be idle
// meanwhile (a fit would otherwise set up a new job for every evaluation
// made while some worker is slow to enter, and keep them all). Once let go,
// it must find the job taken away and never enter it.
TEST(Workpool, AWorkerSlowToEnterHoldsUpOnlyTheJobItFound) {
    std::atomic<bool> armed{true};
    std::atomic<bool> entering{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stuck{false};
    workpool pool(2, 200, [&] {
        if (!armed.exchange(false)) return;
        entering = true;
        if (!waitfor([&] { return release.load(); })) stuck = true;
    });
    const std::thread::id caller = std::this_thread::get_id();
    recordjob job;
    // The caller waits in its first task until the worker is stopped, so
    // that the worker finds the job in hand whatever the order of events.
    job.body = [&](int, int) {
        if (std::this_thread::get_id() == caller && !waitfor([&] { return entering.load(); })) stuck = true;
    };
    job.start(4);
    pool.run(job);
    ASSERT_FALSE(stuck.load());
    recordjob other;
    EXPECT_FALSE(pool.idle(job));
    EXPECT_TRUE(pool.idle(other));
    other.start(4);
    pool.run(other);
    EXPECT_TRUE(waitfor([&] { return pool.idle(other); }));

    release = true;
    ASSERT_TRUE(waitfor([&] { return pool.idle(job); }));
    EXPECT_FALSE(stuck.load());
    std::lock_guard<std::mutex> lock(job.m);
    EXPECT_EQ(job.threads, std::set<std::thread::id>{caller});
    for (int t = 0; t < 4; ++t) EXPECT_EQ(job.copiesof(t), 1);
}

// Pools started and ended in quick succession, each after one job, with
// workers that block at once: a worker still waking from the job's start
// may meet the pool's end. Had it taken the end for the job it woke to, it
// would wait forever for one more job, and the pool's end with it; the
// cycles then stop. Such a meeting is rare, so there are many cycles; a
// stop of 10 s without one more cycle fails the test.
TEST(Workpool, EndsWhileAWorkerIsStillWakingFromTheLastJob) {
    struct nothing final : workjob {
        void compute(int, int) override {}
    };
    const int cycles = 10000;
    // Shared with the cycling thread, which is left behind if it is stuck.
    auto done = std::make_shared<std::atomic<int>>(0);
    std::thread cycler([done] {
        for (int i = 0; i < cycles; ++i) {
            nothing job;
            {
                workpool pool(4, 0);
                job.reset(8);
                pool.run(job);
            }
            done->fetch_add(1);
        }
    });
    for (int last = 0; last < cycles; last = done->load())
        if (!waitfor([&] { return done->load() != last; })) break;
    if (done->load() < cycles) {
        cycler.detach();
        FAIL() << "stuck after " << done->load() << " of " << cycles << " pools";
    }
    cycler.join();
}

}  // namespace
}  // namespace orbilla::testing
