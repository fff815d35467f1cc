// Benchmarks of one full evaluation, one incremental evaluation and a whole
// fit, sequential (the plain pass, sqmall) and through the kept, parallel
// objective ("engine" in the names) with one thread and with a thread per
// logical processor, on synthetic inputs of 1 x 20, 1 x 123 on an arc of
// 71 degrees, 1 x 300, 3 x 100, 2 x (40, 55), 5 x 400 and 30 x 2000
// points. The latency/ set times every single evaluation (median and 99th
// percentile, and the plain pass's median beside it), with the machine
// quiet or with competing busy threads that the benchmark starts itself,
// and with idle workers that poll before they block or block at once. A last pair compares the cost of one residual
// with the sines and cosines of its foot-point iteration alone. Times are wall-clock: the objective's work is on
// several threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fit/fitsearch.hpp"
#include "fit/objective.hpp"
#include "fit/resid.hpp"
#include "fit/sqmall.hpp"
#include "model/arith.hpp"
#include "output/report.hpp"
#include "synthetic.hpp"

namespace orbilla {

namespace {

struct shape {
    const char* name;
    std::vector<int> sizes;
    real arc = 360;  // degrees of each ellipse the points cover
    bool small = false;
};

// The small ones are what a user digitises by hand: one arc, or a few
// curves of a hundred points.
const std::vector<shape>& shapes() {
    static const std::vector<shape> all{
        {"1x20", {20}, 360, true},
        {"1x123arc", {123}, 71, true},
        {"1x300", {300}, 360, true},
        {"3x100", std::vector<int>(3, 100), 360, true},
        {"2x40+55", {40, 55}},
        {"5x400", std::vector<int>(5, 400)},
        {"30x2000", std::vector<int>(30, 2000)},
    };
    return all;
}

const shape& shapenamed(const std::string& name) {
    for (const auto& sh : shapes())
        if (sh.name == name) return sh;
    throw std::logic_error("no shape " + name);
}

void prepare(benchstate& st, const shape& sh) { synthetic(st, sh.sizes, sh.arc); }

// Points computed per evaluation, and the rate at which they are computed.
void perpoint(benchmark::State& state, long points) {
    state.counters["points"] = static_cast<double>(points);
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate);
}

// 0 threads: the objective's own choice, one per logical processor.
// spin: how long idle workers poll before they block, in microseconds.
objectiveoptions options(int threads, int spin = objectiveoptions{}.spin) {
    objectiveoptions o;
    o.threads = threads;
    o.spin = spin;
    return o;
}

// Threads that keep processors busy for as long as the object lives: the
// other work of a shared machine, started by the benchmark itself.
class competing {
public:
    explicit competing(int n) {
        for (int i = 0; i < n; ++i)
            busy_.emplace_back([this] {
                volatile unsigned long x = 0;
                while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~competing() {
        stop_ = true;
        for (auto& t : busy_) t.join();
    }
    competing(const competing&) = delete;
    competing& operator=(const competing&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> busy_;
};

void fullplain(benchmark::State& state, const shape& sh) {
    benchstate st;
    prepare(st, sh);
    for (auto _ : state) {
        real s = sqmall(st.pts, st.par, st.con);
        benchmark::DoNotOptimize(s);
    }
    perpoint(state, st.pts.ntot());
}

// Evaluations that move par[moved] back and forth: the focal distance
// (1) recomputes every point, the first curve's semi-major axis (5) only
// that curve's points, as in a line search.
void alternating(benchmark::State& state, const shape& sh, int threads, int moved) {
    benchstate st;
    prepare(st, sh);
    objective e(st.pts, options(threads));
    real s = e.rms(st.par, st.con);
    real base = st.par[moved];
    bool up = false;
    for (auto _ : state) {
        up = !up;
        st.par[moved] = up ? base + 0.01L : base;
        s = e.rms(st.par, st.con);
        benchmark::DoNotOptimize(s);
    }
    state.counters["threads"] = e.threads();
    perpoint(state, e.recomputed());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The wall time of every single evaluation, as median and 99th percentile:
// a full one (the focal distance moves between two values) or one curve's
// (its semi-major axis moves), with `load` competing busy threads. Then as
// many plain passes over the points the evaluation recomputes (all of
// them, or curve 1's), timed the same way against the same load:
// plain_ratio is how many times faster the objective's median is.
void latency(benchmark::State& state, const shape& sh, bool full, int load, int spin) {
    benchstate st;
    prepare(st, sh);
    objective e(st.pts, options(0, spin));
    competing others(load);
    real s = e.rms(st.par, st.con);
    int moved = full ? params::focusindex : params::axisindex(1);
    real base = st.par[moved];
    bool up = false;
    std::vector<double> us;
    for (auto _ : state) {
        up = !up;
        st.par[moved] = up ? base + 0.01L : base;
        auto t0 = std::chrono::steady_clock::now();
        s = e.rms(st.par, st.con);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(s);
    }
    long points = e.recomputed();
    // Curve 1 alone is generated as it is in the whole input.
    benchstate one;
    synthetic(one, full ? sh.sizes : std::vector<int>{sh.sizes.front()}, sh.arc);
    std::vector<double> plain;
    for (std::size_t i = 0; i < us.size(); ++i) {
        auto t0 = std::chrono::steady_clock::now();
        s = sqmall(one.pts, one.par, one.con);
        plain.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(s);
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["plain_us"] = median(plain);
    state.counters["plain_ratio"] = median(plain) / us[us.size() / 2];
    state.counters["threads"] = e.threads();
    state.counters["dropped_per_eval"] = static_cast<double>(e.dropped()) / static_cast<double>(us.size());
    perpoint(state, points);
}

// The whole search from the synthetic start, as the driver runs it, with
// `load` competing busy threads.
// threads < 0: the plain sequential objective.
void fit(benchmark::State& state, const shape& sh, int threads, int load, int spin) {
    competing others(load);
    long evaluations = 0;
    int used = 1;
    for (auto _ : state) {
        state.PauseTiming();
        benchstate st;
        prepare(st, sh);
        evaluations = 0;
        state.ResumeTiming();
        cleararith();
        real sqm = 0;
        const progresswriter progress = [&st](const params& par, real latest) {
            progressblock(par, latest, st.con, st.report);
        };
        if (threads < 0) {
            sqm = fitsearch(st.par, st.pts, 500,
                            [&] {
                                real s = sqmall(st.pts, st.par, st.con);
                                checkarith("bench");
                                ++evaluations;
                                return s;
                            },
                            {progress, st.warnings});
        } else {
            objective e(st.pts, options(threads, spin));
            used = e.threads();
            sqm = fitsearch(st.par, st.pts, 500,
                            [&] {
                                real s = e.rms(st.par, st.con);
                                checkarith("bench");
                                ++evaluations;
                                return s;
                            },
                            {progress, st.warnings});
        }
        benchmark::DoNotOptimize(sqm);
    }
    state.counters["evaluations"] = static_cast<double>(evaluations);
    state.counters["threads"] = used;
    if (threads >= 0) {
        // The plain objective's time for this many evaluations, measured
        // now, on the same machine in the same state: what the whole fit
        // would take with it (on 30 x 2000 it is not run; it takes half an
        // hour), and how many times longer that is than this fit.
        benchstate st;
        prepare(st, sh);
        real s = sqmall(st.pts, st.par, st.con);
        auto t0 = std::chrono::steady_clock::now();
        const int samples = 3;
        for (int i = 0; i < samples; ++i) {
            s = sqmall(st.pts, st.par, st.con);
            benchmark::DoNotOptimize(s);
        }
        double plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / samples;
        double fitplain = plain * static_cast<double>(evaluations);
        state.counters["plain_fit_s"] = fitplain;
        // Over the elapsed time of all iterations: plain fit time / this fit's.
        state.counters["plain_fit_ratio"] =
            benchmark::Counter(fitplain * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
}

// The foot-point iteration of tsolve step for step, recording every trial
// parameter; returns what tsolve returns, which the caller checks.
real trials(real a, real b, real x, real y, std::vector<real>& out) {
    if (std::fabs(y) < 1e-10L) {
        if (a * x >= a * a - b * b) return 0;
        y = 1e-8L * b;
    }
    if (std::fabs(x) < 1e-10L) {
        if (b * y >= b * b - a * a) return halfpi;
        x = 1e-8L * a;
    }
    real tlo = 0, glo = -b * y, thi = halfpi, ghi = a * x;
    for (int n = 0;;) {
        real t = (ghi * tlo - glo * thi) / (ghi - glo);
        out.push_back(t);
        real s, c;
        sincos(t, s, c);
        real g = a * s * (x - a * c) - b * c * (y - b * s);
        if (std::fabs(g) <= 1e-20L) return t;
        if (g > 0) {
            thi = t, ghi = g, glo = glo / 2;
        } else {
            tlo = t, glo = g, ghi = ghi / 2;
        }
        if (++n > 100 || std::fabs(thi - tlo) <= 1e-8L) return (tlo + thi) / 2;
    }
}

struct folded {
    real a, b, x, y;
};

// The 5 x 400 input under its starting values, folded into the frame.
std::vector<folded> foldedpoints(benchstate& st) {
    prepare(st, shapenamed("5x400"));
    frame f = makeframe(st.par.cx(), st.par.cy(), st.par.rotation());
    std::vector<folded> pts;
    for (int k = 1; k <= st.pts.ncurve(); ++k) {
        semiaxes e = axesof(st.par, k);
        for (int j = 1; j <= st.pts.npt(k); ++j) {
            place p = f.toframe(st.pts.x(k, j), st.pts.y(k, j));
            pts.push_back({e.a, e.b, std::fabs(p.x), std::fabs(p.y)});
        }
    }
    return pts;
}

// One residual against the sines and cosines of its foot-point iteration
// alone (every trial, and the final one that resid takes of the result),
// on the 5 x 400 input under its starting values. Both passes run in every
// iteration, one after the other, and the fastest of each is kept: the
// ratio then holds on a machine whose speed drifts.
void residcost(benchmark::State& state) {
    benchstate st;
    std::vector<folded> pts = foldedpoints(st);
    std::vector<real> ts;
    for (const auto& p : pts) {
        real t = trials(p.a, p.b, p.x, p.y, ts);
        footwarn w;
        if (t != tsolve(p.a, p.b, p.x, p.y, w)) {
            state.SkipWithError("the recorded iteration is not tsolve's");
            return;
        }
        ts.push_back(t);
    }
    frame f = makeframe(st.par.cx(), st.par.cy(), st.par.rotation());
    using clock = std::chrono::steady_clock;
    double bestresid = 1e30;
    double bestsincos = 1e30;
    for (auto _ : state) {
        auto t0 = clock::now();
        real sum = 0;
        for (int k = 1, i = 0; k <= st.pts.ncurve(); ++k) {
            for (int j = 1; j <= st.pts.npt(k); ++j, ++i) {
                const folded& p = pts[static_cast<std::size_t>(i)];
                sum += resid(p.a, p.b, footpoint(p.a, p.b, f, st.pts.x(k, j), st.pts.y(k, j)));
            }
        }
        benchmark::DoNotOptimize(sum);
        auto t1 = clock::now();
        real other = 0;
        for (real t : ts) {
            real s, c;
            sincos(t, s, c);
            other += s + c;
        }
        benchmark::DoNotOptimize(other);
        auto t2 = clock::now();
        bestresid = std::min(bestresid, std::chrono::duration<double, std::nano>(t1 - t0).count());
        bestsincos = std::min(bestsincos, std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    double n = static_cast<double>(pts.size());
    state.counters["sincos_per_point"] = static_cast<double>(ts.size()) / n;
    state.counters["resid_ns"] = bestresid / n;
    state.counters["sincos_ns"] = bestsincos / n;
    state.counters["ratio"] = bestresid / bestsincos;
}

void registerall() {
    int hw = hardwarethreads();
    for (const auto& sh : shapes()) {
        std::string n = sh.name;
        benchmark::RegisterBenchmark(("full/" + n + "/plain").c_str(), fullplain, sh)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        for (int t : {1, hw})
            benchmark::RegisterBenchmark(("full/" + n + "/engine/threads:" + std::to_string(t)).c_str(), alternating,
                                         sh, t, params::focusindex)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        for (int t : {1, hw})
            benchmark::RegisterBenchmark(("incremental/" + n + "/engine/threads:" + std::to_string(t)).c_str(),
                                         alternating, sh, t, params::axisindex(1))
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
    }
    for (const auto& sh : shapes()) {
        std::string n = sh.name;
        // About 24 minutes with the plain objective on 30 x 2000, and
        // several on the arc, whose search runs to its last progress block:
        // the per-evaluation time (full/.../plain) stands in for it.
        bool longplain = n == "30x2000" || n == "1x123arc";
        if (!longplain)
            benchmark::RegisterBenchmark(("fit/" + n + "/plain").c_str(), fit, sh, -1, 0, 200)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(n == "5x400" ? 1 : 3);
        // One thread on these takes several minutes; two show the trend.
        std::vector<int> counts = longplain ? std::vector<int>{2, hw} : std::vector<int>{1, 2, hw};
        for (int t : counts)
            benchmark::RegisterBenchmark(("fit/" + n + "/engine/threads:" + std::to_string(t)).c_str(), fit, sh, t, 0,
                                         200)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(longplain || n == "5x400" ? 1 : 3);
    }
    // Every evaluation timed: 5 x 400 and 30 x 2000, full and one curve,
    // quiet and against 4 busy threads, idle workers polling 200 us before
    // they block or blocking at once; the small inputs with workers that
    // poll, full (and one curve of three).
    for (const auto& sh : shapes()) {
        std::string n = sh.name;
        if (n == "2x40+55") continue;
        std::vector<bool> fulls{true};
        if (sh.sizes.size() > 1) fulls.push_back(false);
        std::vector<int> spins{200};
        if (!sh.small) spins.push_back(0);
        for (bool full : fulls)
            for (int load : {0, 4})
                for (int spin : spins) {
                    std::string name = "latency/" + n + (full ? "/full" : "/onecurve") + (load ? "/busy4" : "/quiet") +
                                       "/spin:" + std::to_string(spin);
                    int count = n == "30x2000" ? (full ? 100 : 400) : sh.small ? 4000 : (full ? 1000 : 2000);
                    benchmark::RegisterBenchmark(name.c_str(), latency, sh, full, load, spin)
                        ->Unit(benchmark::kMicrosecond)
                        ->UseRealTime()
                        ->Iterations(count);
                }
    }
    // Whole fits on 5 x 400 against 4 busy threads, and with idle workers
    // that block at once.
    for (int load : {0, 4})
        for (int spin : {200, 0}) {
            if (load == 0 && spin == 200) continue;  // fit/5x400/engine/threads:N above
            std::string name =
                std::string("fitload/5x400/") + (load ? "busy4" : "quiet") + "/spin:" + std::to_string(spin);
            benchmark::RegisterBenchmark(name.c_str(), fit, shapenamed("5x400"), hw, load, spin)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
        }
    benchmark::RegisterBenchmark("perpoint/resid-vs-sincos", residcost)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

}  // namespace orbilla

int main(int argc, char** argv) {
    orbilla::registerall();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
