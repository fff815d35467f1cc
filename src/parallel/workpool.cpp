#include "parallel/workpool.hpp"

#include <chrono>
#include <utility>

#if defined(__linux__)
#include <sched.h>
#endif

namespace orbilla {

namespace {

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

int hardwarethreads() {
    int n = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
    // A run confined to fewer processors (taskset, a container) gets no
    // more threads than it may use: idle workers poll, and would take the
    // processor from the thread holding the work.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int usable = CPU_COUNT(&allowed);
        if (usable > 0 && (n == 0 || usable < n)) n = usable;
    }
#endif
    return n > 0 ? n : 1;
}

void workjob::reset(int n) {
    if (n > capacity_) {
        states_ = std::make_unique<state[]>(static_cast<std::size_t>(n));
        capacity_ = n;
    }
    for (int i = 0; i < n; ++i) {
        states_[static_cast<std::size_t>(i)].copies.store(0, std::memory_order_relaxed);
        states_[static_cast<std::size_t>(i)].winner.store(-1, std::memory_order_relaxed);
    }
    n_ = n;
    next_.store(0, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
}

void workjob::attempt(int i) {
    state& s = states_[static_cast<std::size_t>(i)];
    int copy = s.copies.fetch_add(1);
    if (copy >= maxcopies) return;
    compute(i, copy);
    // The copy's results were written before this: whoever sees it as the
    // winner sees them too.
    int none = -1;
    if (s.winner.compare_exchange_strong(none, copy, std::memory_order_acq_rel))
        done_.fetch_add(1, std::memory_order_release);
    else
        dropped_.fetch_add(1, std::memory_order_relaxed);
}

// One more copy of the unfinished task with the fewest copies, the earliest
// claimed among equals (it has been away longest). False when there is none
// that may take another copy.
bool workjob::rescue() {
    int best = -1;
    int fewest = maxcopies;
    for (int i = 0; i < n_ && fewest > 1; ++i) {
        const state& s = states_[static_cast<std::size_t>(i)];
        if (s.winner.load(std::memory_order_relaxed) >= 0) continue;
        int c = s.copies.load(std::memory_order_relaxed);
        if (c < fewest) {
            fewest = c;
            best = i;
        }
    }
    if (best < 0) return false;
    attempt(best);
    return true;
}

// First claims, then rescues for as long as there is a task to rescue.
void workjob::take() {
    for (int i = next_.fetch_add(1); i < n_; i = next_.fetch_add(1)) attempt(i);
    while (done_.load(std::memory_order_acquire) < n_ && rescue()) {
    }
}

workpool::workpool(int threads, int spin, std::function<void()> onenter)
    : spin_(spin),
      onenter_(std::move(onenter)),
      entries_(std::make_unique<entry[]>(static_cast<std::size_t>(threads))) {
    for (int w = 1; w < threads; ++w) workers_.emplace_back([this, w] { work(w); });
}

workpool::~workpool() {
    stopping_.store(true);
    generation_.fetch_add(1);
    generation_.notify_all();
    for (auto& w : workers_) w.join();
}

void workpool::run(workjob& job, bool alone) {
    int n = job.n_;
    if (n <= 0) return;
    if (!alone && !workers_.empty() && n > 1) {
        current_.store(&job);
        generation_.fetch_add(1);
        generation_.notify_all();
    }
    // The caller takes part in the rescues like any worker, and waits only
    // while every unfinished task has all its copies under way.
    job.take();
    while (job.done_.load(std::memory_order_acquire) < n)
        if (!job.rescue()) relax();
    // Taken away before the owner may reset the job: a worker that enters
    // afterwards finds it gone and never touches it.
    current_.store(nullptr);
}

// The entries are read before the users: a worker counts itself a user
// before it clears its entry, so one that is entering is seen in one or the
// other; one that names the job only after its entry was read looks for
// the job again after run() took it away, and does not enter.
bool workpool::idle(const workjob& job) const {
    for (int w = 1; w < threads(); ++w)
        if (entries_[static_cast<std::size_t>(w)].job.load() == &job) return false;
    return job.users_.load() == 0;
}

void workpool::work(int w) {
    std::atomic<workjob*>& entering = entries_[static_cast<std::size_t>(w)].job;
    unsigned seen = 0;
    for (;;) {
        // Polls first: a fit's evaluations follow each other within
        // microseconds, and a blocked thread takes tens of them to wake.
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin_);
        for (int polls = 1; generation_.load() == seen; ++polls) {
            relax();
            if (polls % 64 == 0 && std::chrono::steady_clock::now() > until) generation_.wait(seen);
        }
        // The generation is taken before the stop is looked at: the other
        // way round, a stop that comes in between would be taken as seen,
        // and the worker would wait for a generation that never comes.
        seen = generation_.load();
        if (stopping_.load()) return;
        workjob* job = current_.load();
        if (job == nullptr) continue;
        entering.store(job);
        if (onenter_) onenter_();
        bool still = current_.load() == job;
        if (still) job->users_.fetch_add(1);
        entering.store(nullptr);
        if (!still) continue;
        job->take();
        job->users_.fetch_sub(1);
    }
}

}  // namespace orbilla
