// A fixed set of worker threads that run the numbered tasks of one job
// together with the calling thread. Started once and reused for every job,
// so a job costs a wake-up, not a thread start.
//
// A job never waits for a thread that has lost its processor. Tasks are
// claimed in order; once all are claimed, a thread with nothing left to do
// computes again a task that is claimed but not finished, as a copy of its
// own. The first finished copy of a task is the one kept (decided by a
// compare-and-swap), later ones are dropped. run() returns as soon as every
// task has a kept copy, while late threads may still be inside the job:
// they find their task finished when they come back and leave. So a job's
// state lives in the job object, which its owner resets or destroys only
// when the pool says it is idle.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orbilla {

class workjob {
public:
    // Copies of one task that may be under way at once: its first claim and
    // two rescues. A thread may lose its processor while rescuing, too.
    static constexpr int maxcopies = 3;

    workjob() = default;
    virtual ~workjob() = default;
    workjob(const workjob&) = delete;
    workjob& operator=(const workjob&) = delete;

    // Starts a new round of n tasks: only while idle.
    void reset(int n);
    // The copy (0 .. maxcopies - 1) of task i that finished first, once
    // run() has returned.
    int winner(int i) const { return states_[static_cast<std::size_t>(i)].winner.load(std::memory_order_relaxed); }
    // Copies that finished after another copy of their task, in all rounds.
    long dropped() const { return dropped_.load(); }

protected:
    // Whether task i has a kept copy already: a copy may poll it and give
    // up, since it would be dropped anyway.
    bool finished(int i) const { return winner(i) >= 0; }

private:
    // Computes copy `copy` of task i into storage of that copy's own: two
    // copies of one task may run at the same time. Must not throw.
    virtual void compute(int i, int copy) = 0;

    friend class workpool;
    void attempt(int i);
    bool rescue();
    void take();

    // A line of its own: the threads on neighbouring tasks claim and
    // finish them at the same time.
    struct alignas(64) state {
        std::atomic<int> copies{0};
        std::atomic<int> winner{-1};
    };
    int n_ = 0;
    std::unique_ptr<state[]> states_;
    int capacity_ = 0;
    alignas(64) std::atomic<int> next_{0};  // first claims
    std::atomic<int> done_{0};              // tasks with a kept copy
    alignas(64) std::atomic<int> users_{0};
    std::atomic<long> dropped_{0};
};

class workpool {
public:
    // `threads` counts the calling thread: 1 starts no worker at all.
    // A worker with nothing to do polls for `spin` microseconds before it
    // blocks until the next job. `onenter`, for tests only: called on a
    // worker that has found a job in hand and said so, before it looks
    // again whether the job is still there.
    explicit workpool(int threads, int spin = 200, std::function<void()> onenter = {});
    ~workpool();
    workpool(const workpool&) = delete;
    workpool& operator=(const workpool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs every task of `job` (after job.reset) and returns when each has a
    // kept copy; `alone`: on the calling thread only. `job` must stay alive,
    // and unchanged, until idle(job). A task must not start a job of this
    // pool itself.
    void run(workjob& job, bool alone = false);
    // No thread of the pool is inside `job`, nor can one enter it: it may
    // be reset or destroyed.
    bool idle(const workjob& job) const;

private:
    void work(int w);

    std::vector<std::thread> workers_;
    // Which job worker w is about to enter, or null; a line of its own.
    struct alignas(64) entry {
        std::atomic<workjob*> job{nullptr};
    };

    int spin_;
    std::function<void()> onenter_;
    // The job in hand, or null. A worker that finds a job here says so in
    // its entry, looks again, and only if the job is still here counts
    // itself among its users before it clears its entry: a job that run()
    // has taken away is idle once no entry names it and nobody is inside.
    // So a worker slow to enter holds up only the job it names, and the
    // jobs an owner keeps are never more than the workers plus one.
    alignas(64) std::atomic<workjob*> current_{nullptr};
    std::unique_ptr<entry[]> entries_;
    std::atomic<unsigned> generation_{0};  // one up per job; waited on
    std::atomic<bool> stopping_{false};
};

// The pool size the hardware suggests: one thread per logical processor
// this process may run on.
int hardwarethreads();

}  // namespace orbilla
