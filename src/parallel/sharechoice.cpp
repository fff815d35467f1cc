#include "parallel/sharechoice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbilla {

namespace {

// Size classes per octave of n.
constexpr double perdoubling = 5;
// The way not taken is tried again once this many jobs of its size and
// this many times its own cost have passed since its last try: a try (of
// eight jobs) that loses costs under two percent of the jobs and of the
// time.
constexpr long retryjobs = 512;
constexpr double retryspan = 512;
// How much faster the way not taken must be to be taken.
constexpr double margin = 1.1;

}  // namespace

void sharechoice::ring::add(double x) {
    v[static_cast<std::size_t>(count % samples)] = x;
    ++count;
}

// The mean of the kept samples less their slowest eighth: the mean, since
// the jobs' total time is what counts, and on a loaded machine a third of
// the pool's jobs may be slow; less the slowest, since a job that lost its
// processor for a whole time slice would outweigh a hundred others.
double sharechoice::ring::typical() const {
    int n = std::min(count, samples);
    std::array<double, samples> s = v;
    std::sort(s.begin(), s.begin() + n);
    int kept = n - n / 8;
    double sum = 0;
    for (int i = 0; i < kept; ++i) sum += s[static_cast<std::size_t>(i)];
    return sum / kept;
}

sharechoice::sharechoice(double parkafter) : parkafter_(parkafter) {}

int sharechoice::classof(long n) {
    int c = static_cast<int>(perdoubling * std::log2(static_cast<double>(n)));
    return std::clamp(c, 0, classes - 1);
}

double sharechoice::alonecost(const sizeclass& c, long n) const {
    double units = static_cast<double>(n);
    if (!c.alone.empty()) return c.alone.typical() * units;
    if (!work_.empty()) return work_.typical() * units;
    return std::numeric_limits<double>::infinity();
}

bool sharechoice::share(long n, double now) {
    sizeclass& c = classes_[static_cast<std::size_t>(classof(n))];
    if (!c.seen) {
        c.seen = true;
        c.lastalone = now;
        c.lastshared = now;
    }
    if (c.shared.empty() || c.again) return true;
    if (c.trying > 0) {
        --c.trying;
        return c.tryshared;
    }
    double pooled = c.shared.typical() * static_cast<double>(n);
    double alone = alonecost(c, n);
    if (c.shares ? alone * margin < pooled : pooled * margin < alone) c.shares = !c.shares;
    bool retry = c.shares ? c.sincealone >= retryjobs && now - c.lastalone >= retryspan * alone
                          : c.sinceshared >= retryjobs && now - c.lastshared >= retryspan * pooled;
    if (!retry) return c.shares;
    c.tryshared = !c.shares;
    c.trying = tryjobs - 1;
    return c.tryshared;
}

void sharechoice::record(long n, bool shared, double now, double wall, double work) {
    sizeclass& c = classes_[static_cast<std::size_t>(classof(n))];
    double units = static_cast<double>(n);
    ++c.sincealone;
    ++c.sinceshared;
    if (shared) {
        // Started while the workers were still polling after the last job:
        // the time of a pool in steady use.
        bool warm = now - wall - lastpool_ < parkafter_ / 2;
        lastpool_ = now;
        c.lastshared = now;
        c.sinceshared = 0;
        c.again = !warm && !c.again;
        if (!c.again) c.shared.add(wall / units);
    } else {
        c.lastalone = now;
        c.sincealone = 0;
        c.alone.add(wall / units);
    }
    if (work > 0) work_.add(work / units);
}

}  // namespace orbilla
