// The parameter search on small hand-made objectives: the expected
// evaluation points and progress checks are worked out by hand from the
// search's rules, not taken from a run of it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "fit/fitsearch.hpp"
#include "fit/resid.hpp"
#include "fit/sqmall.hpp"
#include "model/fault.hpp"
#include "text/numwrite.hpp"
#include "unit/support/faultof.hpp"
#include "unit/support/fitstate.hpp"
#include "unit/support/near.hpp"

namespace orbilla {
namespace {

using testing::runsearch;

using R = real;
using testing::fitstate;

// Thrown by an objective to end a search after the evaluations a test
// looks at.
struct enough {};

// An objective over st.par that records every point it is evaluated at.
struct logged {
    logged(fitstate& s, std::function<R(const fitstate&)> fn, std::size_t lim = SIZE_MAX)
        : st(s), f(std::move(fn)), limit(lim) {}

    fitstate& st;
    std::function<R(const fitstate&)> f;
    std::size_t limit;
    std::vector<std::vector<R>> seen;
    std::vector<R> values;

    evaluator rms() {
        return [this] {
            if (seen.size() == limit) throw enough{};
            seen.emplace_back();
            for (int i = 1; i <= st.par.npar; ++i) seen.back().push_back(st.par[i]);
            values.push_back(f(st));
            return values.back();
        };
    }
};

// Parameters alone, without tables: npar is their count.
void bare(fitstate& st, std::vector<R> par) {
    st.par.npar = static_cast<int>(par.size());
    for (std::size_t i = 0; i < par.size(); ++i) st.par[static_cast<int>(i) + 1] = par[i];
}

// The warning of a stop at a range guard on par[1].
std::string rangewarning(const char* what) {
    return std::string("Avviso: la ricerca si e' fermata sul parametro 1 (distanza centro fuoco): ") + what +
           " uscirebbe dall'intervallo dei numeri reali estesi; i valori finali non sono un minimo\r\n";
}

std::vector<std::string> blockrms(const std::string& text) {
    static const std::regex line("Scarto quadratico medio {11}(.{14})\r\n");
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

struct seqcase {
    const char* what;
    R start;
    R (*f)(R);
    std::vector<R> expected;
};

TEST(Fitsearch, LineSearchSteps) {
    const seqcase cases[] = {
        // Step 1. Probe 11 ties with 10: stepped back to 10 without a new
        // evaluation, then 9, which brackets on the first step: t = 1.5,
        // vertex 9 + 1.5 = 10.5, step 1/5. Next line search: 10.5, probe
        // 10.7 rises, 10.3 brackets: t = 1, vertex 10.5, step 0.04.
        {"tie reverses; first-step bracket divides the step by 5",
         10,
         [](R p) { return (p - 10.5L) * (p - 10.5L); },
         {10, 11, 9, 10.5L, 10.7L, 10.3L, 10.5L, 10.54L}},
        // |p - 15.5| from 10, step 1: base 11 (4.5); 20 gives 4.5 again and
        // does not bracket; 21 (5.5) brackets on the tenth step: vertex 20,
        // step doubled to 2. From 20: probe 22 rises, reversed, steps down to
        // 10 (5.5 > 4.5 on the fifth step): t = 1/3 + 1/2, vertex 10 + 5/3,
        // step 2 * 5/5 = 2, still positive: the next probe goes up.
        {"equal trial does not bracket; tenth-step bracket doubles the step",
         10,
         [](R p) { return std::fabs(p - 15.5L); },
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 20, 22, 18, 16, 14, 12, 10, 35.0L / 3, 35.0L / 3 + 2}},
        // Falling everywhere: ten steps of 1 from base 11, step 10 and a new
        // line search from 21, then 100 from 131.
        {"ten steps without a bracket enlarge tenfold and restart",
         10,
         [](R p) { return -p; },
         {10, 11, 12, 13, 14, 15, 16, 17,  18,  19,  20,  21,  21,
          31, 41, 51, 61, 71, 81, 91, 101, 111, 121, 131, 131, 231}},
        {"negative value: negative step, probe towards more negative",
         -10,
         [](R p) { return p; },
         {-10, -11, -12, -13}},
    };
    for (const auto& k : cases) {
        fitstate st;
        bare(st, {k.start});
        logged obj{st, [&k](const fitstate& s) { return k.f(s.par[1]); }, k.expected.size()};
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_THROW(runsearch(st, 1000000, obj.rms()), enough) << k.what;
        EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID), 0) << k.what;
        ASSERT_EQ(obj.seen.size(), k.expected.size()) << k.what;
        for (std::size_t i = 0; i < k.expected.size(); ++i)
            EXPECT_TRUE(testing::near(obj.seen[i][0], k.expected[i], 1e-15L)) << k.what << ", evaluation " << i + 1;
    }
}

TEST(Fitsearch, ParametersInTurnEachKeepingItsStep) {
    // (p1 - 10.5)^2 + (p2 - 20.5)^2 from (10, 20): steps 1 and 2.
    // p1 as in the tie case above, ending at 10.5 with step 0.2. p2: probe
    // 22 rises, back to 20, 18 brackets: t = 1/(2/6 + 1) + 1/2 = 1.25, vertex
    // 18 + 2.5 = 20.5, step 0.4. The second cycle starts on p1 again with
    // its own step 0.2: probe 10.7 rises, 10.3 brackets at vertex 10.5; then
    // p2's line search begins at (10.5, 20.5) and probes with its 0.4.
    fitstate st;
    bare(st, {10, 20});
    logged obj{st,
               [](const fitstate& s) {
                   return (s.par[1] - 10.5L) * (s.par[1] - 10.5L) + (s.par[2] - 20.5L) * (s.par[2] - 20.5L);
               },
               11};
    EXPECT_THROW(runsearch(st, 1000000, obj.rms()), enough);
    const R expected[][2] = {{10, 20},       {11, 20},       {9, 20},        {10.5L, 20},    {10.5L, 22},   {10.5L, 18},
                             {10.5L, 20.5L}, {10.7L, 20.5L}, {10.3L, 20.5L}, {10.5L, 20.5L}, {10.5L, 20.9L}};
    ASSERT_EQ(obj.seen.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_TRUE(testing::near(obj.seen[i][0], expected[i][0], 1e-15L)) << "evaluation " << i + 1;
        EXPECT_TRUE(testing::near(obj.seen[i][1], expected[i][1], 1e-15L)) << "evaluation " << i + 1;
    }
}

TEST(Fitsearch, ParameterAtZeroStopsAtTheSecondCheck) {
    // Step 0: every line search is 2 evaluations and 10 stepping ones, all
    // equal. The second check falls on stepping evaluation 2 * nevmax and
    // finds no change.
    struct {
        int nevmax;
        std::size_t calls;
    } const cases[] = {
        {1, 4},       // stepping 1 (first check), 2 (stop)
        {7, 18},      // 12 + 2 + 4
        {10, 24},     // two whole line searches
        {500, 1200},  // the driver's value: 100 line searches
    };
    for (const auto& k : cases) {
        fitstate st;
        bare(st, {0});
        logged obj{st, [](const fitstate& s) { return 3 + s.par[1] * s.par[1]; }};
        runsearch(st, k.nevmax, obj.rms());
        EXPECT_EQ(obj.seen.size(), k.calls) << "nevmax " << k.nevmax;
        for (const auto& p : obj.seen) ASSERT_EQ(p[0], 0) << "nevmax " << k.nevmax;
        EXPECT_EQ(st.par[1], 0);
        EXPECT_EQ(st.sqm, 3);
        EXPECT_EQ(st.con.text(), "");
        EXPECT_EQ(st.report.text(), "");
        EXPECT_EQ(st.warnings.text(), "");
    }
}

TEST(Fitsearch, ProgressChecks) {
    // nevmax 2 and one parameter from 10 (step 1): evaluation 1 is the base
    // (10), 2 the probe (5, it stands), then stepping evaluations, none of
    // them above 5, so no bracket: the odd ones 4.5, the even ones the RMS
    // seen by the checks.
    struct {
        const char* what;
        std::vector<R> atcheck;
        std::vector<std::string> blocks;  // RMS of each block, as written
        R sqm;
    } const cases[] = {
        {"no change at the second check: silent stop", {3, 3}, {}, 3},
        {"rise writes a block and keeps the reference; a gain under 1e-10 stops",
         {3, 4, 2, 2 - 5e-11L},
         {"   4.000000000", "   2.000000000"},
         2 - 5e-11L},
        {"a gain of exactly 1e-10 is not below it", {1e-10L, 0, 0}, {"   0.000000000"}, 0},
        {"the reference stays at the lowest RMS",
         {3, 2, 4, 4, 2},
         {"   2.000000000", "   4.000000000", "   4.000000000"},
         2},
    };
    for (const auto& k : cases) {
        std::vector<R> script = {10, 5};
        for (R v : k.atcheck) {
            script.push_back(4.5L);
            script.push_back(v);
        }
        fitstate st;
        bare(st, {10});
        std::size_t n = 0;
        logged obj{st, [&](const fitstate&) { return script[n++]; }, script.size()};
        runsearch(st, 2, obj.rms());
        EXPECT_EQ(obj.seen.size(), script.size()) << k.what;
        EXPECT_EQ(st.sqm, k.sqm) << k.what;
        // The search stops on the trial it has just evaluated: base 11 plus
        // two steps per check.
        EXPECT_EQ(st.par[1], 11 + 2 * static_cast<R>(k.atcheck.size())) << k.what;
        EXPECT_EQ(blockrms(st.con.text()), k.blocks) << k.what;
        EXPECT_EQ(st.report.text(), st.con.text()) << k.what;
        EXPECT_EQ(st.warnings.text(), "") << k.what;
    }
}

TEST(Fitsearch, StopsAfterAThousandBlocks) {
    // Falling without end, one check per stepping evaluation: check 1 is
    // silent, checks 2..1001 write blocks, check 1002 stops. 1002 stepping
    // evaluations are 100 whole line searches and 2 steps of the 101st,
    // each line search adding 2 evaluations. Check 1001 is evaluation 1203.
    // The warning says the RMS was still improving; when it settles at the
    // very check that the block count stops, the stop is a normal one.
    const std::string stillfalling =
        "Avviso: la ricerca si e' fermata dopo 1000 blocchi di avanzamento, non perche' lo scarto avesse smesso di "
        "migliorare; i valori finali non sono un minimo\r\n";
    const struct {
        const char* what;
        std::size_t settlesat;  // from this evaluation on the RMS stays
        std::string warning;
    } cases[] = {
        {"still falling", SIZE_MAX, stillfalling},
        {"settled at the last check", 1204, ""},
    };
    for (const auto& k : cases) {
        fitstate st;
        bare(st, {10});
        std::vector<R> values;
        logged obj{st, [&](const fitstate& s) {
                       values.push_back(values.size() + 1 < k.settlesat ? -s.par[1] : values.back());
                       return values.back();
                   }};
        runsearch(st, 1, obj.rms());
        EXPECT_EQ(obj.seen.size(), 1204u) << k.what;
        EXPECT_EQ(testing::countof(st.con.text(), "Scarto quadratico medio"), 1000) << k.what;
        EXPECT_EQ(st.warnings.text(), k.warning) << k.what;
        EXPECT_EQ(st.report.text(), st.con.text()) << k.what;
        EXPECT_EQ(st.sqm, values.back()) << k.what;
        EXPECT_EQ(st.par[1], obj.seen.back()[0]) << k.what;
    }
}

TEST(Fitsearch, NeverStepsBeyondTheRangeOfReals) {
    // Falling without end with the driver's nevmax: the step grows tenfold
    // every ten steps and meets the top of the range after some 49,000
    // stepping evaluations, long before 1000 blocks.
    fitstate st;
    bare(st, {10});
    logged obj{st, [](const fitstate& s) { return -s.par[1]; }};
    std::feclearexcept(FE_ALL_EXCEPT);
    runsearch(st, 500, obj.rms());
    EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_INVALID), 0);
    EXPECT_TRUE(std::isfinite(st.par[1]));
    EXPECT_GT(st.par[1], LDBL_MAX / 1000);
    EXPECT_LT(testing::countof(st.con.text(), "Scarto quadratico medio"), 1000);
    // The value outgrows the range before the step does.
    EXPECT_EQ(st.warnings.text(), rangewarning("il suo valore"));
    EXPECT_EQ(st.sqm, -st.par[1]);
    EXPECT_EQ(st.par[1], obj.seen.back()[0]);
}

TEST(Fitsearch, StopsWhereAStepWouldLeaveTheRange) {
    // Scripted RMS values, so that the parameter walks near the top of the
    // range of reals; the search must stop on the last trial it evaluated,
    // without raising the overflow flag, and end there unless that trial is
    // above the start. Fractions below are of LDBL_MAX.
    const std::vector<R> tens9(9, 10);
    struct {
        const char* what;
        R start;
        std::vector<std::vector<R>> script;
        std::size_t calls;
        std::size_t endsat;  // the evaluation whose point the search returns
        R sqm;
        std::string ending;  // the warning after the range warning
    } const cases[] = {
        // From -0.9, step -0.09. Probe ties, reversed, nine equal steps, the
        // tenth (at 0) rises: t = 1.5, back to -0.135, step doubled to -0.18.
        // Probe ties, reversed, five equal steps, the sixth rises at 0.945:
        // the step update would multiply 0.18 by 6 before dividing by 5.
        // That trial (11) is above the start (10): the run ends on the
        // first point that gave 10, the start itself.
        {"step update after a bracket",
         -0.9L,
         {{10, 10}, tens9, {11}, {10, 10, 10, 10, 10, 10, 10, 11}, {9}},
         20,
         0,
         10,
         "Avviso: la ricerca e' finita con uno scarto (11.000000000) maggiore di quello da cui e' partita "
         "(10.000000000): i valori finali sono i migliori che ha valutato (scarto 10.000000000), non un minimo\r\n"},
        // From 0.5, step 0.05. Probe ties, reversed, nine equal steps, the
        // tenth (at 0) rises: to 0.075, step 0.1. Probe ties, reversed, five
        // equal steps, the sixth (-0.525) rises: to -0.375, step 0.12. Probe
        // -0.255 falls, ten equal steps up to 0.945: enlarging 0.12 tenfold
        // would overflow.
        {"enlargement after ten steps",
         0.5L,
         {{10, 10}, tens9, {11}, {10, 10, 10, 10, 10, 10, 10, 11}, {10, 9}, std::vector<R>(10, 9), {8}},
         32,
         31,
         9,
         ""},
    };
    for (const auto& k : cases) {
        std::vector<R> script;
        for (const auto& part : k.script) script.insert(script.end(), part.begin(), part.end());
        fitstate st;
        bare(st, {k.start * LDBL_MAX});
        std::size_t n = 0;
        logged obj{st, [&](const fitstate&) { return script[n++]; }, script.size()};
        std::feclearexcept(FE_ALL_EXCEPT);
        runsearch(st, 1000000, obj.rms());
        EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_INVALID), 0) << k.what;
        ASSERT_EQ(obj.seen.size(), k.calls) << k.what;
        EXPECT_TRUE(testing::near(obj.seen.back()[0] / LDBL_MAX, 0.945L, 1e-12L)) << k.what;
        EXPECT_EQ(st.sqm, k.sqm) << k.what;
        EXPECT_EQ(st.par[1], obj.seen[k.endsat][0]) << k.what;
        EXPECT_EQ(st.warnings.text(), rangewarning("il suo passo") + k.ending) << k.what;
    }
}

TEST(Fitsearch, AMoveTowardsZeroIsNoOverflow) {
    // Fractions of LDBL_MAX. From -0.1, step -0.01: probe ties, reversed,
    // ten equal steps up to 0, step -0.1. Probe -0.1 rises far (1000),
    // reversed, eight equal steps, the ninth (0.9) rises a little: t just
    // above 0.5, to 0.8499, step -0.18. That line search's probe, to 0.6699,
    // is a move towards zero and must be made, although 0.18 exceeds the
    // room of 0.15 left above 0.8499.
    std::vector<R> script = {10, 10};
    script.insert(script.end(), 10, 10);
    script.insert(script.end(), {10, 1000});
    script.insert(script.end(), 8, 10);
    script.insert(script.end(), {11, 10, 9});
    fitstate st;
    bare(st, {-0.1L * LDBL_MAX});
    std::size_t n = 0;
    logged obj{st, [&](const fitstate&) { return script[n++]; }, script.size()};
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_THROW(runsearch(st, 1000000, obj.rms()), enough);
    EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_INVALID), 0);
    ASSERT_EQ(obj.seen.size(), 25u);
    EXPECT_EQ(st.warnings.text(), "");
    EXPECT_TRUE(testing::near(obj.seen[23][0] / LDBL_MAX, 0.9L - 0.1L * (1.0L / 991 + 0.5L), 1e-12L));
    EXPECT_TRUE(testing::near(obj.seen[24][0] / LDBL_MAX, obj.seen[23][0] / LDBL_MAX - 0.18L, 1e-12L));
}

TEST(Fitsearch, EndsOnTheLowestPointOnlyWhenItWouldEndWellAboveItsStart) {
    // nevmax 2. From 1, step 0.1: the start gives 5, the probe (1.1) 4 and
    // stands, the first step ties, the second gives v: the first check
    // records v, and v above 4 brackets. The next line search starts at
    // the vertex; everything gives v there, and the check after two steps
    // finds no improvement and stops on v. The lowest point evaluated is
    // the probe.
    struct {
        const char* what;
        R v;
        bool mended;
    } const cases[] = {
        {"above the start", 6, true},
        {"above the start by a millionth of it and a little more", 5.0000051L, true},
        {"above the start by less than a millionth of it", 5.0000049L, false},
        {"at the start", 5, false},
        {"below the start, above the lowest point", 4.5L, false},
    };
    for (const auto& k : cases) {
        const std::vector<R> script = {5, 4, 4, k.v, k.v, k.v, k.v, k.v};
        fitstate st;
        bare(st, {1});
        std::size_t n = 0;
        logged obj{st, [&](const fitstate&) { return script[n++]; }, script.size()};
        runsearch(st, 2, obj.rms());
        ASSERT_EQ(obj.seen.size(), script.size()) << k.what;
        EXPECT_EQ(obj.seen[1][0], 1 + 0.1L) << k.what;
        const std::vector<R>& end = k.mended ? obj.seen[1] : obj.seen.back();
        EXPECT_TRUE(samebits(st.par[1], end[0])) << k.what;
        EXPECT_EQ(st.sqm, k.mended ? 4 : k.v) << k.what;
        const std::string warning = "Avviso: la ricerca e' finita con uno scarto (" + fmtreal(k.v, 0, 9) +
                                    ") maggiore di quello da cui e' partita (5.000000000): i valori finali sono i "
                                    "migliori che ha valutato (scarto 4.000000000), non un minimo\r\n";
        EXPECT_EQ(st.warnings.text(), k.mended ? warning : "") << k.what;
    }
}

// Two curves from the shipped examples' family, with a little fixed
// deviation, and an empty third curve.
fitstate fixturestate() {
    using testing::onellipse;
    const R theta = 25 * pi / 180;
    testing::curve c1;
    testing::curve c2;
    for (int i = 0; i < 12; ++i) c1.push_back(onellipse(50, 40, 120, 85, theta, 0.5L * i, 1 + 0.001L * ((i % 3) - 1)));
    for (int i = 0; i < 15; ++i)
        c2.push_back(onellipse(70, std::sqrt(4000.0L), 120, 85, theta, 0.4L * i, 1 + 0.0007L * ((i % 4) - 1.5L)));
    fitstate st = testing::memoryfit({c1, c2, {}}, {25, 118, 87, 20 * pi / 180, 48, 72, 33});
    for (int i = 1; i <= st.par.npar; ++i) st.par[i] += 1.111e-05L;
    return st;
}

TEST(Fitsearch, FinalRmsIsThatOfTheReturnedParameters) {
    fitstate st = fixturestate();
    R start;
    start = sqmall(st.pts, st.par, st.con);
    R empty = st.par[7];
    std::feclearexcept(FE_ALL_EXCEPT);
    runsearch(st, 500, [&st] {
        R s;
        s = sqmall(st.pts, st.par, st.con);
        return s;
    });
    // No arithmetic fault anywhere in the search's own arithmetic either.
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID), 0);
    R again;
    again = sqmall(st.pts, st.par, st.con);
    EXPECT_EQ(st.sqm, again);
    EXPECT_LT(st.sqm, start / 10);
    // The axis of the empty curve cannot change the RMS and is left alone.
    EXPECT_EQ(st.par[7], empty);
    // Near the family the points were drawn from (they lie within 0.07 of it).
    EXPECT_TRUE(testing::near(std::fabs(st.par[1]), 30, 0.5L));
    EXPECT_TRUE(testing::near(st.par[2], 120, 0.5L));
    EXPECT_TRUE(testing::near(st.par[3], 85, 0.5L));
}

}  // namespace
}  // namespace orbilla
