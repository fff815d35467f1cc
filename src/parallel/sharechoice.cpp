#include "parallel/sharechoice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbilla {

namespace {

// Size classes per octave of n.
constexpr double perdoubling = 5;
// The way not taken is tried again once this many jobs of its size and
// this many times its own cost have passed since its last try: a try that
// loses costs under half a percent of the jobs and of the time.
constexpr double retryspan = 256;

}  // namespace

void sharechoice::ring::add(double x) {
    v[static_cast<std::size_t>(count % samples)] = x;
    ++count;
}

// Of the kept samples: one job that lost its processor halfway does not
// move it.
double sharechoice::ring::median() const {
    int n = std::min(count, samples);
    std::array<double, samples> s = v;
    std::nth_element(s.begin(), s.begin() + n / 2, s.begin() + n);
    return s[static_cast<std::size_t>(n / 2)];
}

sharechoice::sharechoice(double parkafter) : parkafter_(parkafter) {}

int sharechoice::classof(long n) {
    int c = static_cast<int>(perdoubling * std::log2(static_cast<double>(n)));
    return std::clamp(c, 0, classes - 1);
}

double sharechoice::alonecost(const sizeclass& c, long n) const {
    double units = static_cast<double>(n);
    if (!c.alone.empty()) return c.alone.median() * units;
    if (!work_.empty()) return work_.median() * units;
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
    double pooled = c.shared.median() * static_cast<double>(n);
    double alone = alonecost(c, n);
    if (pooled < alone) return !(c.sincealone >= retryspan && now - c.lastalone >= retryspan * alone);
    return c.sinceshared >= retryspan && now - c.lastshared >= retryspan * pooled;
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
