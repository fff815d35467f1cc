// The kept, parallel objective against the plain sequential pass (sqmall):
// whole fits, sequences of evaluations with warning points, what is
// recomputed after which change, and arithmetic faults raised on worker
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fit/fitsearch.hpp"
#include "fit/objective.hpp"
#include "fit/sqmall.hpp"
#include "model/arith.hpp"
#include "model/fault.hpp"
#include "unit/fit/family.hpp"
#include "unit/support/waitfor.hpp"

namespace orbilla::testing {
namespace {

// ---------------------------------------------------------------- whole fit

struct config {
    const char* name;
    bool plain;  // sqmall itself
    int threads;
    bool incremental;
    // Each evaluation alone or shared as the measured costs decide, which
    // may change from one to the next; else every one shared.
    bool measured = false;
};

struct outcome {
    params par;
    real sqm = 0;
    std::string con;
    std::string report;
    long evaluations = 0;
    long recomputed = 0;
};

family threecurves() {
    family f;
    f.axes = {50, 70, 85};
    f.counts = {14, 19, 9};
    return f;
}

outcome runfit(const family& f, const config& c) {
    fitstate st = loadfamily(f);
    objectiveoptions o = pooled(c.threads);
    o.incremental = c.incremental;
    o.alwaysshare = !c.measured;
    objective e(st.pts, o);
    outcome out;
    cleararith();
    runsearch(st, 500, [&] {
        real s;
        if (c.plain) {
            s = sqmall(st.pts, st.par, st.con);
        } else {
            s = e.rms(st.par, st.con);
            out.recomputed += e.recomputed();
        }
        checkarith("nel calcolo dello scarto quadratico medio");
        ++out.evaluations;
        return s;
    });
    out.par = st.par;
    out.sqm = st.sqm;
    out.con = st.con.text();
    out.report = st.report.text();
    return out;
}

TEST(Fit, EveryEngineSetupEndsWhereThePlainSearchEnds) {
    const family f = threecurves();
    const outcome ref = runfit(f, {"plain", true, 1, false});
    // The comparison means something only if the search went a long way:
    // progress blocks were written, and it found the family back (the
    // scatter is 0.05, so the RMS is about that).
    ASSERT_GE(countof(ref.report, "Scarto quadratico medio"), 2);
    ASSERT_LT(ref.sqm, 0.06L);
    EXPECT_TRUE(near(ref.par[2], f.cx, 0.05L));
    EXPECT_TRUE(near(std::fabs(ref.par[1]), f.focus, 0.5L));

    const config setups[] = {
        {"incremental, 1 thread", false, 1, true},     {"incremental, 2 threads", false, 2, true},
        {"incremental, 3 threads", false, 3, true},    {"incremental, 8 threads", false, 8, true},
        {"full, 2 threads", false, 2, false},          {"full, 8 threads", false, 8, false},
        {"measured, 8 threads", false, 8, true, true},
    };
    const long points = 14 + 19 + 9;
    for (const config& c : setups) {
        SCOPED_TRACE(c.name);
        const outcome got = runfit(f, c);
        EXPECT_EQ(got.evaluations, ref.evaluations);
        for (int i = 1; i <= 7; ++i) EXPECT_TRUE(samebits(got.par[i], ref.par[i])) << "par " << i;
        EXPECT_TRUE(samebits(got.sqm, ref.sqm));
        EXPECT_EQ(got.con, ref.con);
        EXPECT_EQ(got.report, ref.report);
        if (c.incremental)
            // Most line searches move one semi-major axis: far fewer
            // residuals than a full pass every time.
            EXPECT_LT(got.recomputed, got.evaluations * points * 3 / 4);
        else
            EXPECT_EQ(got.recomputed, got.evaluations * points);
    }
}

// ------------------------------------------------- warnings in point order

// One change of the parameters before an evaluation.
struct step {
    const char* what;
    std::function<void(fitstate&)> change;
};

// One evaluation of each: the objective's must give the plain pass's RMS, bit
// for bit, and the same console.
void evaluateboth(fitstate& ref, fitstate& got, objective& e) {
    real sref;
    real sgot;
    sref = sqmall(ref.pts, ref.par, ref.con);
    sgot = e.rms(got.par, got.con);
    EXPECT_TRUE(samebits(sgot, sref));
    EXPECT_EQ(got.con.text(), ref.con.text());
}

// Centre 0, rotation 0 and a focal distance of 1e21: every curve's ellipse
// has b = sqrt|a a - c c| = the same 1e21 for any a up to thousands, and a
// point at exactly (x, b) with x small keeps the foot-point iteration from
// converging. Which of these points warn, and with which dt (about pi/2 or
// about 1e-10), depends on x and a; the curves get different mixes so that
// a warning line written out of order changes the console text.
constexpr real hugefocus = 1e21L;

// Curves of `counts` points around the origin, the parameters set to that
// focal distance with the semi-major axes `axes`; gives the b they share.
real loadhuge(fitstate& st, const std::vector<real>& axes, const std::vector<int>& counts) {
    family f;
    f.cx = 0;
    f.cy = 0;
    f.theta = 0;
    f.axes = axes;
    f.counts = counts;
    st = loadfamily(f);
    st.par[1] = hugefocus;
    st.par[2] = 0;
    st.par[3] = 0;
    st.par[4] = 0;
    for (std::size_t k = 1; k <= axes.size(); ++k) st.par[4 + k] = axes[k - 1];
    return std::sqrt(std::fabs(axes[0] * axes[0] - hugefocus * hugefocus));
}

void loadwarning(fitstate& st) {
    const real b = loadhuge(st, {70, 40, 1000, 55}, {6, 5, 4, 6});
    // (curve, point, x): the point moved to (x, b).
    const struct {
        int k, j;
        real x;
    } moved[] = {{1, 2, 1}, {1, 4, 0.1L}, {2, 1, 0.5L}, {2, 5, 3}, {3, 3, 0.1L}, {4, 2, 2e-3L}, {4, 6, 1.0L}};
    for (const auto& m : moved) movepoint(st.pts, m.k, m.j, {m.x, b});
}

TEST(Warnings, AreWrittenForEveryPointInPointOrderKeptOrRecomputed) {
    // What each evaluation changes first; the last parameter change of a
    // step stays for the steps after it.
    const real focusbits = hugefocus;
    const step steps[] = {
        {"first evaluation", [](fitstate&) {}},
        {"curve 2's axis", [](fitstate& st) { st.par[6] += 1; }},
        {"nothing", [](fitstate&) {}},
        {"curve 1's axis turned negative", [](fitstate& st) { st.par[5] = -st.par[5]; }},
        {"curve 4's axis", [](fitstate& st) { st.par[8] *= 1.5L; }},
        {"centre X", [](fitstate& st) { st.par[2] += 0.25L; }},
        {"focal distance: b moves off the points", [](fitstate& st) { st.par[1] *= 1.0000001L; }},
        {"focal distance back", [focusbits](fitstate& st) { st.par[1] = focusbits; }},
        {"curve 3's axis", [](fitstate& st) { st.par[7] += 3; }},
    };
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        fitstate ref;
        loadwarning(ref);
        fitstate got;
        loadwarning(got);
        objective e(got.pts, pooled(threads));
        bool first = true;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            step.change(ref);
            step.change(got);
            evaluateboth(ref, got, e);
            if (first) {
                // The fixture does what it is for: warnings of both kinds.
                const std::string& lines = ref.con.text();
                ASSERT_GE(countof(lines, "Errore in tsolve. dt="), 5);
                ASSERT_GE(countof(lines, "dt=   1.570796327"), 1);
                ASSERT_GE(countof(lines, "dt=   0.000000000"), 1);
                first = false;
            }
        }
    }
}

// ------------------------------------------------------ what is recomputed

TEST(Incremental, RecomputesOnlyTheCurvesAChangeReaches) {
    // Curve 3 has no points.
    family f;
    f.axes = {50, 70, 60, 85};
    f.counts = {14, 19, 0, 9};
    const long all = 14 + 19 + 9;
    const struct {
        const char* what;
        std::function<void(fitstate&)> before;  // before the first evaluation
        std::function<void(fitstate&)> change;
        long recomputed;
    } rows[] = {
        {"nothing", [](fitstate&) {}, [](fitstate&) {}, 0},
        {"curve 2's axis", [](fitstate&) {}, [](fitstate& st) { st.par[6] += 0.5L; }, 19},
        {"curve 2's axis, sign only", [](fitstate&) {}, [](fitstate& st) { st.par[6] = -st.par[6]; }, 19},
        {"axis of the curve without points", [](fitstate&) {}, [](fitstate& st) { st.par[7] += 1; }, 0},
        {"focal distance", [](fitstate&) {}, [](fitstate& st) { st.par[1] += 0.5L; }, all},
        {"centre X", [](fitstate&) {}, [](fitstate& st) { st.par[2] -= 0.5L; }, all},
        {"centre Y", [](fitstate&) {}, [](fitstate& st) { st.par[3] += 1e-15L; }, all},
        {"rotation", [](fitstate&) {}, [](fitstate& st) { st.par[4] += 0.01L; }, all},
        {"rotation +0 to -0", [](fitstate& st) { st.par[4] = 0.0L; }, [](fitstate& st) { st.par[4] = -0.0L; }, all},
        {"curve 1's axis +0 to -0", [](fitstate& st) { st.par[5] = 0.0L; }, [](fitstate& st) { st.par[5] = -0.0L; },
         14},
        {"axes of curves 1 and 4", [](fitstate&) {},
         [](fitstate& st) {
             st.par[5] += 1;
             st.par[8] -= 1;
         },
         14 + 9},
    };
    for (int threads : {1, 3}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", threads " + std::to_string(threads));
            fitstate st = loadfamily(f);
            objective e(st.pts, pooled(threads));
            real s;
            row.before(st);
            s = e.rms(st.par, st.con);
            EXPECT_EQ(e.recomputed(), all);
            row.change(st);
            s = e.rms(st.par, st.con);
            EXPECT_EQ(e.recomputed(), row.recomputed);
            real plain;
            plain = sqmall(st.pts, st.par, st.con);
            EXPECT_TRUE(samebits(s, plain));
        }
    }
}

TEST(Incremental, IsOffWhenAskedAndAfterAReload) {
    family f;
    fitstate st = loadfamily(f);
    objectiveoptions o;
    o.incremental = false;
    o.threads = 1;
    objective full(st.pts, o);
    const real s = full.rms(st.par, st.con);
    EXPECT_TRUE(samebits(full.rms(st.par, st.con), s));
    EXPECT_EQ(full.recomputed(), st.pts.ntot());

    objective kept(st.pts, pooled(1));
    EXPECT_TRUE(samebits(kept.rms(st.par, st.con), s));
    kept.reload();
    EXPECT_TRUE(samebits(kept.rms(st.par, st.con), s));
    EXPECT_EQ(kept.recomputed(), st.pts.ntot());
}

// Tables changed through reload() are measured afresh: a curve that gains a
// point, and the curve after it that moves along in the kept storage.
TEST(Incremental, TablesChangedByAReloadAreRecomputed) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        family f = threecurves();
        fitstate st = loadfamily(f);
        objective e(st.pts, pooled(threads));
        real s;
        s = e.rms(st.par, st.con);
        e.reload([](pointtables& pts) {
            std::vector<curve> curves = curvesof(pts);
            curves[0].push_back({pts.x(1, 1) + 1, pts.y(1, 1)});
            refill(pts, curves);
        });
        s = e.rms(st.par, st.con);
        EXPECT_EQ(e.recomputed(), 15 + 19 + 9);
        real plain;
        plain = sqmall(st.pts, st.par, st.con);
        EXPECT_TRUE(samebits(s, plain));
    }
}

// ------------------------------------------------------ arithmetic faults

// A point 1e2500 away: its residual is finite, its square overflows. The
// fault must come out of the evaluation as out of the plain pass, also
// when a worker thread computed the square, and also when the curve is
// kept from an earlier evaluation.
void loadoverflow(fitstate& st) {
    family f;
    f.axes = {50, 70};
    f.counts = {12, 200};
    st = loadfamily(f);
    for (int j : {1, 97, 200}) movepoint(st.pts, 2, j, {1e2500L, st.pts.y(2, j)});
}

TEST(Faults, RaisedOnAnyThreadEndTheEvaluationAsInThePlainPass) {
    fitstate ref;
    loadoverflow(ref);
    real s;
    const fault expected = evaluationfault([&] { s = sqmall(ref.pts, ref.par, ref.con); });
    ASSERT_EQ(expected.code, code_overflow);

    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        fitstate st;
        loadoverflow(st);
        objective e(st.pts, pooled(threads));
        // Repeated, so that the faulty chunks land on workers as well as on
        // the calling thread.
        for (int round = 0; round < 20; ++round) {
            e.reload();
            fault got = evaluationfault([&] { s = e.rms(st.par, st.con); });
            ASSERT_EQ(got.code, expected.code);
            ASSERT_EQ(got.message, expected.message);
        }
        // Nothing recomputed: the kept curve still carries its fault.
        fault kept = evaluationfault([&] { s = e.rms(st.par, st.con); });
        EXPECT_EQ(e.recomputed(), 0);
        EXPECT_EQ(kept.code, expected.code);
        // Only the healthy curve recomputed: the fault is still there.
        st.par[5] += 1;
        fault other = evaluationfault([&] { s = e.rms(st.par, st.con); });
        EXPECT_EQ(e.recomputed(), 12);
        EXPECT_EQ(other.code, expected.code);
        // And with the faulty points moved back in, it is gone.
        e.reload([](pointtables& pts) {
            for (int j : {1, 97, 200}) movepoint(pts, 2, j, {pts.x(2, 2), pts.y(2, j)});
        });
        EXPECT_EQ(evaluationfault([&] { s = e.rms(st.par, st.con); }).code, 0);
    }
}

// Flags raised by the caller before the evaluation are its own business:
// the objective neither clears them nor adds any when nothing faults, and does
// not keep them with the curves it computed on the calling thread.
TEST(Faults, TheCallersOwnFlagsAreLeftAsTheyWere) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        fitstate st;
        family f;
        st = loadfamily(f);
        objective e(st.pts, pooled(threads));
        cleararith();
        const real s = e.rms(st.par, st.con);
        EXPECT_EQ(arithflags(), 0);
        volatile real big = 1e4000L;
        volatile real product = big * big;  // overflow, on this thread
        (void)product;
        ASSERT_NE(arithflags(), 0);
        e.reload();
        EXPECT_TRUE(samebits(e.rms(st.par, st.con), s));
        EXPECT_EQ(arithcode(arithflags()), code_overflow);
        cleararith();
        EXPECT_TRUE(samebits(e.rms(st.par, st.con), s));
        EXPECT_EQ(e.recomputed(), 0);
        EXPECT_EQ(arithflags(), 0);
    }
}

// ----------------------------------------------- a thread held in a chunk

// The objective's chunk hook, holding the first worker that starts a copy of
// a chunk until released. The calling thread, in the first chunk it
// starts, waits until a worker is held, so that one always is, whatever
// the order in which the threads wake. Every wait gives up after 10 s and
// says so: an evaluation that waited for the held worker would need the
// release, which only comes after it has returned.
struct holder {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> armed{true};
    std::atomic<int> held{0};
    std::atomic<bool> release{false};
    std::atomic<bool> stuck{false};

    void onchunk(int, int) {
        if (std::this_thread::get_id() == caller) {
            if (armed.load() && !waitfor([this] { return held.load() > 0; })) stuck = true;
            return;
        }
        bool yes = true;
        if (!armed.compare_exchange_strong(yes, false)) return;
        held.fetch_add(1);
        if (!waitfor([this] { return release.load(); })) stuck = true;
    }
    objectiveoptions options(int threads) {
        objectiveoptions o = pooled(threads);
        o.onchunk = [this](int i, int copy) { onchunk(i, copy); };
        return o;
    }
};

// A fit's evaluations one after the other, the first with a worker held:
// each must end with the plain pass's RMS and console while it is held.
// The held worker is let go by the first chunk hook of the fourth
// evaluation, whichever thread runs it; after that evaluation the calling
// thread waits until a late copy has been dropped. Had the late copy written
// anywhere but into the first evaluation's own storage, the fourth or a
// later RMS would differ. The hook touches only the holder: on a worker it
// may run while the calling thread is inside the objective.
TEST(Held, AWorkerHeldInAChunkDoesNotHoldUpTheEvaluations) {
    const step steps[] = {
        {"first evaluation", [](fitstate&) {}},
        {"curve 2's axis", [](fitstate& st) { st.par[6] += 0.5L; }},
        {"centre X", [](fitstate& st) { st.par[2] += 0.25L; }},
        {"rotation, and the held worker let go", [](fitstate& st) { st.par[4] -= 0.01L; }},
        {"focal distance", [](fitstate& st) { st.par[1] += 0.125L; }},
        {"nothing", [](fitstate&) {}},
        {"curve 1's axis", [](fitstate& st) { st.par[5] -= 1; }},
    };
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        const family f = threecurves();
        fitstate ref = loadfamily(f);
        fitstate got = loadfamily(f);
        holder h;
        objectiveoptions o = h.options(threads);
        std::atomic<bool> letgo{false};
        o.onchunk = [&](int i, int copy) {
            if (letgo.exchange(false)) h.release = true;
            h.onchunk(i, copy);
        };
        objective e(got.pts, o);
        int n = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            step.change(ref);
            step.change(got);
            if (++n == 4) letgo = true;
            evaluateboth(ref, got, e);
            if (n == 1) {
                ASSERT_EQ(h.held.load(), 1);
                EXPECT_FALSE(h.release.load());
                EXPECT_GE(e.recomputed(), 40);
            }
            if (n == 4) {
                EXPECT_TRUE(h.release.load());
                EXPECT_TRUE(waitfor([&e] { return e.dropped() > 0; }));
            }
        }
        EXPECT_FALSE(h.stuck.load());
        e.reload();
        EXPECT_GE(e.dropped(), 1);
    }
}

// One curve of 8 points, cut into two chunks of 4 on 3 threads: each chunk
// holds a point whose foot-point iteration warns (2 and 6), and the second
// one, after its warning, a point whose square overflows (7). Whichever
// chunk is held is computed twice, with a warning, and a fault in both
// copies when it is the second. The two warnings must be written once each,
// in point order, and the fault come out after them as in the plain pass;
// once the point is mended, the next evaluation is clean.
void loadtwice(fitstate& st) {
    const real b = loadhuge(st, {70}, {8});
    for (int j : {2, 6}) movepoint(st.pts, 1, j, {j == 2 ? 1 : 0.5L, b});
    movepoint(st.pts, 1, 7, {1e2500L, st.pts.y(1, 7)});
}

TEST(Held, AFaultInAChunkComputedTwiceComesOutOnce) {
    fitstate ref;
    loadtwice(ref);
    real s;
    const fault expected = evaluationfault([&] { s = sqmall(ref.pts, ref.par, ref.con); });
    ASSERT_EQ(expected.code, code_overflow);
    ASSERT_EQ(countof(ref.con.text(), "Errore in tsolve. dt="), 2);

    fitstate got;
    loadtwice(got);
    holder h;
    objective e(got.pts, h.options(3));
    const fault twice = evaluationfault([&] { s = e.rms(got.par, got.con); });
    EXPECT_EQ(h.held.load(), 1);
    EXPECT_FALSE(h.release.load());
    EXPECT_EQ(twice.code, expected.code);
    EXPECT_EQ(twice.message, expected.message);
    EXPECT_EQ(got.con.text(), ref.con.text());

    h.release = true;
    const auto mend = [](pointtables& pts) { movepoint(pts, 1, 7, {1, pts.y(1, 7)}); };
    e.reload(mend);
    EXPECT_FALSE(h.stuck.load());
    EXPECT_GE(e.dropped(), 1);
    mend(ref.pts);
    real sref;
    EXPECT_EQ(evaluationfault([&] { sref = sqmall(ref.pts, ref.par, ref.con); }).code, 0);
    EXPECT_EQ(evaluationfault([&] { s = e.rms(got.par, got.con); }).code, 0);
    EXPECT_TRUE(samebits(s, sref));
    EXPECT_EQ(got.con.text(), ref.con.text());
}

}  // namespace
}  // namespace orbilla::testing
