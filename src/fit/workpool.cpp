#include "fit/workpool.hpp"

#include <chrono>

#if defined(__linux__)
#include <sched.h>
#endif

namespace orbilla {

namespace {

// A worker that has found nothing to do polls this long before it sleeps:
// a fit's evaluations follow each other within microseconds, and a sleeping
// thread takes tens of microseconds to wake.
constexpr auto spinfor = std::chrono::microseconds(200);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Waits for `ready`, politely once the wait gets long.
template <class F>
void await(F ready) {
    for (int spins = 0; !ready(); ++spins)
        if (spins < 4096)
            relax();
        else
            std::this_thread::yield();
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

workpool::workpool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

workpool::~workpool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (auto& w : workers_) w.join();
}

void workpool::take() {
    for (int i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
        (*task_)(i);
        done_.fetch_add(1, std::memory_order_release);
    }
}

void workpool::run(int n, const std::function<void(int)>& task) {
    if (n <= 0) return;
    if (workers_.empty() || n == 1) {
        for (int i = 0; i < n; ++i) task(i);
        return;
    }
    generation_.fetch_add(1);  // odd: closed to newcomers
    await([this] { return inside_.load() == 0; });
    task_ = &task;
    count_ = n;
    next_.store(0);
    done_.store(0);
    generation_.fetch_add(1);  // even: open
    if (sleepers_.load() > 0) {
        // Taking the lock orders this wake-up after a sleeper's last look.
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }
    take();
    // The acquire pairs with each task's release: all results are visible.
    await([this, n] { return done_.load(std::memory_order_acquire) == n; });
}

void workpool::work() {
    std::uint64_t seen = 0;
    while (!stopping_.load()) {
        auto until = std::chrono::steady_clock::now() + spinfor;
        for (int polls = 1;; ++polls) {
            std::uint64_t g = generation_.load();
            if ((g != seen && g % 2 == 0) || stopping_.load()) break;
            relax();
            if (polls % 64 == 0 && std::chrono::steady_clock::now() > until) {
                std::unique_lock<std::mutex> lock(mutex_);
                sleepers_.fetch_add(1);
                wake_.wait(lock, [&] {
                    std::uint64_t h = generation_.load();
                    return stopping_.load() || (h != seen && h % 2 == 0);
                });
                sleepers_.fetch_sub(1);
                until = std::chrono::steady_clock::now() + spinfor;
            }
        }
        inside_.fetch_add(1);
        std::uint64_t g = generation_.load();
        if (g % 2 == 0) {
            seen = g;
            take();
        }
        inside_.fetch_sub(1);
    }
}

}  // namespace orbilla
