// The choice between the calling thread alone and the pool, on simulated
// machines: a clock that the jobs advance by what each way costs there, so
// that every decision and its outcome are known. The choice must end up
// doing the work about as fast as the better way on every machine, pick
// up a change of load, and not take a pool's wake-up for its cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "parallel/sharechoice.hpp"

namespace orbilla::testing {
namespace {

constexpr double us = 1e-6;
constexpr double park = 200 * us;

// What a job of n units costs each way at time `now`; and how much longer
// a unit takes while every thread is busy (a host whose processors share
// their cores), which is the work a shared job reports.
struct machine {
    std::function<double(long n, double now)> alone;
    std::function<double(long n, double now)> pooled;
    double sharedwork = 1;
};

struct tally {
    double time = 0;              // the simulated clock at the end
    std::map<long, long> shared;  // jobs of each size shared out
    std::map<long, long> alone;
    long allshared() const { return sum(shared); }
    long allalone() const { return sum(alone); }
    static long sum(const std::map<long, long>& m) {
        long n = 0;
        for (const auto& [size, jobs] : m) n += jobs;
        return n;
    }
};

// `jobs` jobs of the sizes `sizes` in turn, each started right after the
// last (a search's evaluations follow each other at once). The work a job
// reports is its alone cost, slowed down when it was shared.
tally simulate(sharechoice& choice, const machine& m, const std::vector<long>& sizes, long jobs) {
    tally t;
    for (long i = 0; i < jobs; ++i) {
        long n = sizes[static_cast<std::size_t>(i) % sizes.size()];
        bool share = choice.share(n, t.time);
        double wall = share ? m.pooled(n, t.time) : m.alone(n, t.time);
        double work = m.alone(n, t.time) * (share ? m.sharedwork : 1);
        t.time += wall;
        choice.record(n, share, t.time, wall, work);
        (share ? t.shared : t.alone)[n] += 1;
    }
    return t;
}

// The time of the better way for every job, as if it were known.
double besttime(const machine& m, const std::vector<long>& sizes, long jobs) {
    double time = 0;
    for (long i = 0; i < jobs; ++i) {
        long n = sizes[static_cast<std::size_t>(i) % sizes.size()];
        time += std::min(m.alone(n, time), m.pooled(n, time));
    }
    return time;
}

// 3.7 us a point alone; the pool on `threads` threads with a hand-off of
// `handoff` seconds, a point taking `sharedwork` times as long there.
machine steady(double threads, double handoff, double sharedwork = 1) {
    return {[](long n, double) { return 3.7 * us * static_cast<double>(n); },
            [=](long n, double) { return handoff + 3.7 * us * sharedwork * static_cast<double>(n) / threads; },
            sharedwork};
}

TEST(Sharechoice, DoesTheWorkAboutAsFastAsTheBetterWayOnEveryMachine) {
    const struct {
        const char* what;
        machine m;
        std::vector<long> sizes;
        bool poolwins;  // which way must do most of the jobs
        double most = 0.97;
    } rows[] = {
        {"one arc of 123 points, 15 threads", steady(11, 6 * us), {123}, true},
        {"one arc of 123 points, 2 threads", steady(1.8, 4 * us), {123}, true},
        {"one curve of 10 points, 15 threads", steady(11, 40 * us), {10}, false},
        {"a pool slower at any size (a loaded machine)", steady(0.8, 5 * us), {20, 400, 2000}, false},
        // The work of a shared job foretells the calling thread at 1.6
        // times what it takes:
        // the pool looks faster until the calling thread has been timed
        // alone, after 512 jobs.
        {"points slower while all threads are busy, 2 threads", steady(1.8, 40 * us, 1.6), {20}, false, 0.95},
        {"30 x 2000: all points, then one curve at a time", steady(11, 6 * us), {60000, 2000, 2000, 2000}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        sharechoice choice(park);
        const long jobs = 20000;
        tally t = simulate(choice, row.m, row.sizes, jobs);
        double best = besttime(row.m, row.sizes, jobs);
        // The tries of the way not taken, and the first jobs at each size,
        // cost a few percent at most.
        EXPECT_LT(t.time, best * 1.03) << t.allshared() << " shared, " << t.allalone() << " alone";
        EXPECT_GT(static_cast<double>(row.poolwins ? t.allshared() : t.allalone()), row.most * jobs);
    }
}

// On a loaded machine the pool's times spread widely: a worker that loses
// its processor makes a job slow, the next one is fast again. Here a third
// of the pool's jobs take 1.35 times as long as the calling thread alone,
// the others half as long: sharing is faster on the whole, and a few slow
// jobs in a row must not move the choice to the calling thread for long.
TEST(Sharechoice, KeepsAPoolWhoseTimesSpreadWidely) {
    unsigned long seed = 12345;
    auto slow = [&seed] {
        seed = seed * 6364136223846793005UL + 1442695040888963407UL;
        return (seed >> 33) % 3 == 0;
    };
    const double alone = 520 * us;
    const machine m{[=](long, double) { return alone; }, [&](long, double) { return slow() ? 700 * us : 250 * us; }};
    sharechoice choice(park);
    const long jobs = 20000;
    tally t = simulate(choice, m, {123}, jobs);
    EXPECT_GT(t.allshared(), jobs * 95 / 100);
    // Always shared: a third at 700 us, the rest at 250.
    EXPECT_LT(t.time, jobs * (700 * us + 2 * 250 * us) / 3 * 1.03);
}

// Each size is decided on its own costs: on one machine the small curve is
// done alone and the large one shared, in one run.
TEST(Sharechoice, DecidesEachSizeOnItsOwnCosts) {
    const machine m = steady(11, 60 * us);
    sharechoice choice(park);
    const long jobs = 20000;
    tally t = simulate(choice, m, {8, 4000}, jobs);
    EXPECT_LT(t.shared[8], jobs / 2 * 2 / 100);
    EXPECT_GT(t.shared[4000], jobs / 2 * 99 / 100);
}

// A load that comes halfway: the pool was four times faster, then the
// other work on the machine makes it slower than the calling thread alone.
// The choice must move to the calling thread within half a second, and
// back within a second when the load goes.
TEST(Sharechoice, FollowsAChangeOfLoad) {
    const double loadfrom = 2.0;
    const double loadto = 4.0;
    auto loaded = [&](double now) { return now >= loadfrom && now < loadto; };
    const machine m{[](long n, double) { return 3.7 * us * static_cast<double>(n); },
                    [&](long n, double now) {
                        double threads = loaded(now) ? 0.5 : 4;
                        return 5 * us + 3.7 * us * static_cast<double>(n) / threads;
                    }};
    sharechoice choice(park);
    double now = 0;
    long sharedloaded = 0;
    long jobsloaded = 0;
    long sharedafter = 0;
    long jobsafter = 0;
    while (now < 6.0) {
        bool share = choice.share(123, now);
        double wall = share ? m.pooled(123, now) : m.alone(123, now);
        double work = m.alone(123, now);
        // Within the load, after the first half second of it; after it,
        // after the first second.
        if (now >= loadfrom + 0.5 && now < loadto) {
            ++jobsloaded;
            sharedloaded += share ? 1 : 0;
        }
        if (now >= loadto + 1) {
            ++jobsafter;
            sharedafter += share ? 1 : 0;
        }
        now += wall;
        choice.record(123, share, now, wall, work);
    }
    ASSERT_GT(jobsloaded, 0);
    ASSERT_GT(jobsafter, 0);
    EXPECT_LT(sharedloaded, jobsloaded / 50);
    EXPECT_GT(sharedafter, jobsafter * 98 / 100);
}

// A pool whose workers have parked pays their wake-up on its next job,
// which a pool in steady use does not: a job after a pause longer than the
// workers poll is not taken for the pool's cost, and the next one tries
// the pool again. Enough such jobs would outvote the steady ones.
TEST(Sharechoice, DoesNotTakeAWakeUpForThePoolsCost) {
    const machine m = steady(11, 6 * us);
    const double wakeup = 2000 * us;
    sharechoice choice(park);
    double now = 0;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(choice.share(123, now));
        double wall = m.pooled(123, now);
        now += wall;
        choice.record(123, true, now, wall, m.alone(123, now));
    }
    for (int i = 0; i < 8; ++i) {
        // A pause (the search writing a block, say), and a job that pays
        // the wake-up: slower than the calling thread alone would be. The
        // next job tries the pool again, in steady use.
        now += 10 * park;
        ASSERT_TRUE(choice.share(123, now));
        double wall = wakeup + m.pooled(123, now);
        now += wall;
        choice.record(123, true, now, wall, m.alone(123, now));
        ASSERT_TRUE(choice.share(123, now)) << "after pause " << i;
        wall = m.pooled(123, now);
        now += wall;
        choice.record(123, true, now, wall, m.alone(123, now));
    }
    // Jobs of a size that always come after a pause are timed every second
    // try: the wake-up is what sharing them costs, and the choice must
    // find the calling thread faster.
    for (int i = 0; i < 16; ++i) {
        now += 10 * park;
        bool share = choice.share(123, now);
        double wall = share ? wakeup + m.pooled(123, now) : m.alone(123, now);
        now += wall;
        choice.record(123, share, now, wall, m.alone(123, now));
    }
    EXPECT_FALSE(choice.share(123, now));
}

// Until the calling thread has been timed alone at a size, its time is
// foretold from the work a unit took: a pool slower than that is left at
// once, without a job done alone first.
TEST(Sharechoice, ForetellsTheCallingThreadFromTheWorkAUnitTook) {
    const machine m = steady(0.5, 5 * us);
    sharechoice choice(park);
    double now = 0;
    int shared = 0;
    for (int i = 0; i < 10; ++i) {
        bool share = choice.share(300, now);
        shared += share ? 1 : 0;
        double wall = share ? m.pooled(300, now) : m.alone(300, now);
        now += wall;
        choice.record(300, share, now, wall, m.alone(300, now));
    }
    // The first job is the pool's cold one and is not timed, the second
    // times it; from the third on the calling thread works alone.
    EXPECT_EQ(shared, 2);
}

}  // namespace
}  // namespace orbilla::testing
