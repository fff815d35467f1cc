// Where an arithmetic fault ends an evaluation: at the first step, in the
// order of the sequential pass, that raised a flag, with the warnings of the
// points before it written and none after it. The plain pass and the
// objective on 1, 2 and 8 threads, first and kept evaluations, must agree on
// the console text and the fault.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fit/fitsearch.hpp"
#include "fit/objective.hpp"
#include "fit/resid.hpp"
#include "fit/sqmall.hpp"
#include "model/arith.hpp"
#include "model/fault.hpp"
#include "unit/fit/family.hpp"
#include "unit/support/faultof.hpp"

namespace orbilla::testing {
namespace {

// --------------------------------------------------- one evaluation each

// Centre 0, rotation 0 and a focal distance of 1e2460: every curve's
// semi-minor axis b = sqrt|a a - c c| is 1e2460 itself (a a is lost in c c),
// and a point (x, b) stalls the foot-point iteration. There -b y = -1e4920
// swamps a x, so every trial rounds to pi/2, where y - b sin t = 0 and
// g = a x > 0: only the upper end of the bracket moves, onto itself, and
// after 101 steps the iteration warns with dt = pi/2 and returns pi/4. The
// residual at pi/4 is about x - a cos(pi/4), so for a = 70:
constexpr real flat = 1e2460L;
struct pt {
    real x;
    real y;
};
const pt warns{1, flat};               // warns, residual about -34: no fault
const pt squareover{1.1e2466L, flat};  // warns, then its square overflows
const pt halfsum{8e2465L, flat};       // warns; two of them overflow the sum
const pt footover{1, 1e4000L};         // -b y overflows before its warning

const std::string warnline = "Errore in tsolve. dt=   1.570796327\r\n";

std::vector<curve> flatcurves(const std::vector<std::vector<pt>>& curves) {
    std::vector<curve> got;
    for (const auto& c : curves) {
        got.emplace_back();
        for (const pt& p : c) got.back().push_back({p.x, p.y});
    }
    return got;
}

fitstate loadflat(const std::vector<std::vector<pt>>& curves) {
    std::vector<real> par{flat, 0, 0, 0};
    par.resize(par.size() + curves.size(), 70);
    return memoryfit(flatcurves(curves), par);
}

std::string lines(int warnings) {
    std::string text;
    for (int i = 0; i < warnings; ++i) text += warnline;
    return text;
}

TEST(FaultOrder, AnEvaluationEndsAtTheFirstStepThatRaisedAFlag) {
    const struct {
        const char* what;
        std::vector<std::vector<pt>> curves;
        std::function<void(fitstate&)> change;
        int warnings;  // lines written, each the warning above
        int code;
    } rows[] = {
        {"no fault: every warning", {{warns, warns}, {warns}}, [](fitstate&) {}, 3, 0},
        {"a square overflows after its own warning", {{warns, squareover, warns}}, [](fitstate&) {}, 2, code_overflow},
        {"the sum overflows at a later point, after its warning",
         {{warns, halfsum, warns, halfsum, warns}},
         [](fitstate&) {},
         4,
         code_overflow},
        {"the sum overflows in the next curve",
         {{warns, halfsum}, {warns, halfsum, warns}},
         [](fitstate&) {},
         4,
         code_overflow},
        {"the foot-point iteration overflows before its warning",
         {{warns, footover, warns}},
         [](fitstate&) {},
         1,
         code_overflow},
        {"a fault in curve 1 comes before curve 2's warnings",
         {{warns, footover}, {warns, warns}},
         [](fitstate&) {},
         1,
         code_overflow},
        // Chunks of 4 points on 2 and 8 threads: both chunks fault, the
        // first one's fault, after its warning, comes first.
        {"the first of two faulting chunks",
         {{warns, squareover, warns, warns, warns, warns, footover, warns}},
         [](fitstate&) {},
         2,
         code_overflow},
        {"the first fault of a later chunk",
         {{warns, warns, warns, warns, warns, warns, footover, squareover, warns}},
         [](fitstate&) {},
         6,
         code_overflow},
        {"curve 2's semi-axes overflow before its points",
         {{warns, warns}, {warns}},
         [](fitstate& st) { st.par[6] = 1e2500L; },
         2,
         code_overflow},
        {"the frame comes before everything",
         {{warns}},
         [](fitstate& st) { st.par[4] = std::numeric_limits<real>::infinity(); },
         0,
         code_invalid},
        // Not a state the driver lets through (it stops on no points): the
        // mean, the last step, divides 0 by 0.
        {"no point at all: the mean faults", {{}}, [](fitstate&) {}, 0, code_invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fitstate ref = loadflat(row.curves);
        row.change(ref);
        real s;
        const fault plain = evaluationfault([&] { s = sqmall(ref.pts, ref.par, ref.con); });
        EXPECT_EQ(plain.code, row.code);
        EXPECT_EQ(ref.con.text(), lines(row.warnings));
        EXPECT_EQ(ref.con.text().find("nan"), std::string::npos);
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(threads);
            fitstate st = loadflat(row.curves);
            row.change(st);
            objective e(st.pts, pooled(threads));
            // The second evaluation keeps every square and fault record.
            for (int round = 1; round <= 2; ++round) {
                SCOPED_TRACE(round);
                const fault got = evaluationfault([&] { s = e.rms(st.par, st.con); });
                EXPECT_EQ(got.code, plain.code);
                EXPECT_EQ(got.message, plain.message);
                EXPECT_EQ(st.con.text(), lines(row.warnings * round));
                if (round == 2) {
                    EXPECT_EQ(e.recomputed(), 0);
                }
            }
        }
    }
}

// A curve kept from a faulted evaluation, with only another curve changed,
// still ends the next evaluation at its fault; once its point is moved back
// in, it does not.
TEST(FaultOrder, AKeptCurveKeepsItsFaultUntilItIsRecomputed) {
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        fitstate st = loadflat({{warns, warns}, {warns, halfsum, halfsum, warns}});
        objective e(st.pts, pooled(threads));
        real s;
        // Curve 2's third point warns, then overflows the sum.
        EXPECT_EQ(evaluationfault([&] { s = e.rms(st.par, st.con); }).code, code_overflow);
        EXPECT_EQ(st.con.text(), lines(2 + 3));
        st.par[5] = 75;  // curve 1 only; its b is still 1e2460
        EXPECT_EQ(evaluationfault([&] { s = e.rms(st.par, st.con); }).code, code_overflow);
        EXPECT_EQ(e.recomputed(), 2);
        EXPECT_EQ(st.con.text(), lines(5 + 5));
        e.reload([](pointtables& pts) { movepoint(pts, 2, 3, {1, flat}); });
        EXPECT_EQ(evaluationfault([&] { s = e.rms(st.par, st.con); }).code, 0);
        EXPECT_EQ(e.recomputed(), 6);
        EXPECT_EQ(st.con.text(), lines(5 + 5 + 6));
    }
}

// ----------------------------------------------------------- a whole fit

// Three points and a start on a collapsed ellipse (focal distance and
// semi-major axis typed alike): the search runs the focal distance off to
// -3.8e2455, and the next step's c c overflows in the semi-axes of the only
// curve, before any of its points. An independent build of the whole run
// wrote 409 console lines before the fatal ones: 3 of the greeting, then
// the progress blocks, the first one on the line of the unended prompts.
TEST(FaultOrder, AFitThatOverflowsEndsAfterTheSameBlockInEverySetup) {
    const pt points[] = {
        {21.746507696L, 14.602528379L}, {2.902881561L, 30.283727129L}, {-19.698755359L, 24.097928794L}};
    auto load = [&](fitstate& st) {
        st = loadflat({{points[0], points[1], points[2]}});
        const real typed[] = {2.579995525L, -2, 5.490394E+00L, -139.73261675302646L, 2.579995525L};
        for (int i = 1; i <= 5; ++i) st.par[i] = typed[i - 1];
        // As the driver prepares them.
        st.par[4] = st.par[4] * pi / 180;
        for (int i = 1; i <= 5; ++i) st.par[i] += 1.111e-05L;
    };
    // threads 0: the plain pass. The objective is made on the tables it
    // measures and ends, its threads joined, before they go.
    auto fit = [&](int threads, std::string& console) {
        fitstate st;
        load(st);
        std::optional<objective> e;
        if (threads > 0) e.emplace(st.pts, pooled(threads));
        const fault f = evaluationfault(
            [&] { runsearch(st, 500, [&] { return e ? e->rms(st.par, st.con) : sqmall(st.pts, st.par, st.con); }); });
        console = st.con.text();
        return f;
    };
    std::string ref;
    const fault plain = fit(0, ref);
    EXPECT_EQ(plain.code, code_overflow);
    EXPECT_EQ(plain.message, std::string("errore aritmetico (overflow) ") + rmsstep);
    EXPECT_EQ(countof(ref, "\n"), 409 - 3);
    EXPECT_EQ(ref.find("Errore in tsolve"), std::string::npos);
    // The last lines are a whole progress block, with the runaway focal
    // distance in it.
    std::size_t last = ref.rfind("Scarto quadratico medio           ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(ref.find("Distanza calcolata centro fuoco -3.77339e+2455\r\n", last), std::string::npos);
    EXPECT_EQ(ref.substr(ref.size() - 4), "\r\n\r\n");
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        std::string got;
        const fault f = fit(threads, got);
        EXPECT_EQ(f.code, plain.code);
        EXPECT_EQ(f.message, plain.message);
        EXPECT_EQ(got, ref);
    }
}

}  // namespace
}  // namespace orbilla::testing
