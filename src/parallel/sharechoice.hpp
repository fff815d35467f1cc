// Whether a job of n units of work (points, for the objective) is done
// sooner by the calling thread alone or shared out among a pool, decided
// from what each way has cost on this machine in this run: a unit's cost
// and a hand-off's depend on the processor, on the load and on how many
// processors the run may use, so no fixed size could say it.
//
// Costs are kept per size class (about a fifth of an octave wide: jobs of
// 100 and 110 units share one): the mean of the last sixteen wall times of
// each way, less the slowest eighth (a job whose thread lost its processor
// for a whole time slice says nothing about the next). The pool is tried
// first at every new size. Until the calling thread has been timed alone
// at a size, its time there is foretold from the work a unit took in any
// job, which only overstates it. The way not taken is tried again now and
// then, so that a change of load is noticed: after many jobs of its size
// and a span many times its own cost, so that the tries cost little in
// jobs and in time. A try is eight jobs in a row, half the kept sixteen:
// on a loaded machine the pool's times spread widely, and a single try
// could neither win back a size that a few slow jobs had lost nor tell a
// slow job from a slow pool. For the same reason the way taken is left
// only for one a tenth faster.
//
// A try of the pool soon after it was last used is timed; one after a
// longer pause is not, since its workers may have parked and the job would
// pay their wake-up, which a pool in steady use does not. The next job of
// that size tries the pool again instead, and is timed whatever it meets:
// when jobs of its size always come after a pause, the wake-up is part of
// what sharing them costs.
//
// Only who computes what depends on this choice, never a result.
#pragma once

#include <array>

namespace orbilla {

class sharechoice {
public:
    // `parkafter`: the seconds an idle worker of the pool polls before it
    // parks.
    explicit sharechoice(double parkafter);

    // Whether to share out the next job of n units (n > 0), started at
    // `now` (seconds, any steady origin).
    bool share(long n, double now);
    // What the job cost: its wall time from its start, the way it was
    // done, and `work`, the seconds that its units took to compute,
    // summed over the threads (0: not known).
    void record(long n, bool shared, double now, double wall, double work);

private:
    static constexpr int samples = 16;
    static constexpr int tryjobs = samples / 2;
    static constexpr int classes = 96;

    struct ring {
        std::array<double, samples> v{};
        int count = 0;  // samples taken, at most `samples` kept
        void add(double x);
        double typical() const;
        bool empty() const { return count == 0; }
    };
    struct sizeclass {
        ring alone;  // seconds per unit
        ring shared;
        bool seen = false;
        double lastalone = 0;  // when each way was last tried
        double lastshared = 0;
        long sincealone = 0;  // jobs of this class since then
        long sinceshared = 0;
        bool again = false;  // a try of the pool was not timed
        int trying = 0;      // jobs left in a try of the way not taken
        bool tryshared = false;
        bool shares = true;  // the way taken
    };

    static int classof(long n);
    // Seconds the calling thread alone would take for n units.
    double alonecost(const sizeclass& c, long n) const;

    double parkafter_;
    double lastpool_ = -1e300;  // when the pool last finished a job
    ring work_;                 // seconds per unit, computed anywhere
    std::array<sizeclass, classes> classes_{};
};

}  // namespace orbilla
