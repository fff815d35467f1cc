// A fixed set of worker threads that run the numbered tasks of one job
// together with the calling thread. Started once and reused for every job,
// so a job costs a wake-up, not a thread start. Which thread runs which
// task is not fixed: a task must depend on nothing but its number.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orbilla {

class workpool {
public:
    // `threads` counts the calling thread: 1 starts no worker at all.
    explicit workpool(int threads);
    ~workpool();
    workpool(const workpool&) = delete;
    workpool& operator=(const workpool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs task(0) .. task(n - 1), each once, and returns when all are done.
    // A task must not throw and must not start a job of this pool itself.
    void run(int n, const std::function<void(int)>& task);

private:
    void work();
    void take();

    std::vector<std::thread> workers_;
    // The job in hand: written by run() only while no worker is inside.
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    // Claimed and finished tasks change on every task; they have a cache
    // line of their own, away from what idle workers poll.
    alignas(64) std::atomic<int> next_{0};
    std::atomic<int> done_{0};
    // Even: a job is published; odd: the job is being replaced. A worker
    // counts itself in `inside_` before it looks at the generation, and
    // run() waits for `inside_` to drain after making it odd, so nobody
    // reads the job while it changes. A worker that is slow to wake only
    // misses the job; the caller never waits for it.
    alignas(64) std::atomic<std::uint64_t> generation_{0};
    std::atomic<int> inside_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stopping_{false};
    alignas(64) std::mutex mutex_;
    std::condition_variable wake_;
};

// The pool size the hardware suggests: one thread per logical processor
// this process may run on.
int hardwarethreads();

}  // namespace orbilla
