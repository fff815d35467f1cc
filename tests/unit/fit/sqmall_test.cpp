// The RMS objective: what it measures each point against, and the changes
// of the parameters it must not see.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <regex>

#include "fit/resid.hpp"
#include "fit/sqmall.hpp"
#include "unit/support/fitstate.hpp"
#include "unit/support/near.hpp"

namespace orbilla {
namespace {

using R = real;
using testing::curve;
using testing::fitstate;
using testing::memoryfit;
using testing::onellipse;

R rms(fitstate& st) { return sqmall(st.pts, st.par, st.con); }

// The family of the shipped examples: centre (120, 85), 25 degrees,
// focal distance 30; b = 40 for a = 50, b = sqrt(4000) for a = 70.
const R theta = 25 * pi / 180;
const R b50 = 40;
const R b70 = std::sqrt(4000.0L);

curve sampled(R a, R b, int n, R scale = 1) {
    curve c;
    for (int i = 0; i < n; ++i) c.push_back(onellipse(a, b, 120, 85, theta, 0.37L + 6.1L * i / n, scale));
    return c;
}

TEST(Sqmall, PointsOnTheirOwnEllipsesGiveZero) {
    fitstate st = memoryfit({sampled(50, b50, 17), sampled(70, b70, 23)}, {30, 120, 85, theta, 50, 70});
    // 1e-12 input units: rounding only. Measured against the other curve's
    // ellipse the points would be some 20 units off.
    EXPECT_LT(rms(st), 1e-12L);
}

TEST(Sqmall, EachCurveAgainstItsOwnAxis) {
    // Curve 1 on its ellipse; curve 2 one point on the focal axis, 2 beyond
    // the vertex of a = 70.
    fitstate st;
    curve far = {testing::ellipse{70, b70, 120, 85, theta}.at(0, 2)};
    st = memoryfit({sampled(50, b50, 9), far}, {30, 120, 85, theta, 50, 70});
    // Sum of squares 4 over 10 points.
    EXPECT_TRUE(testing::near(rms(st), std::sqrt(4.0L / 10), 1e-12L));
    // Swapping the two axes moves every point far off.
    st.par[5] = 70;
    st.par[6] = 50;
    EXPECT_GT(rms(st), 10.0L);
}

TEST(Sqmall, SingleOffsetsGiveTheirDistance) {
    struct {
        const char* what;
        curve pts;
        R expected;
    } const cases[] = {
        {"one point 0.5 off", {{0, -3.5L}}, 0.5L},
        {"one point inside, 3 off", {{0, 0}}, 3},
        {"+1 and -1", {{6, 0}, {4, 0}}, 1},
        {"+5, -1, +1", {{10, 0}, {4, 0}, {-6, 0}}, 3},
    };
    // a = 5, c = 4: b = 3.
    for (const auto& k : cases) {
        fitstate st = memoryfit({k.pts}, {4, 0, 0, 0, 5});
        EXPECT_TRUE(testing::near(rms(st), k.expected, 1e-15L)) << k.what;
    }
}

TEST(Sqmall, SignsOfFocalDistanceAndAxesDoNotMatter) {
    fitstate st;
    curve c1 = sampled(50, b50, 11, 1.01L);
    curve c2 = sampled(70, b70, 13, 0.98L);
    st = memoryfit({c1, c2}, {30.3L, 120.2L, 84.9L, theta + 0.01L, 50.4L, 69.7L});
    R base = rms(st);
    EXPECT_GT(base, 0.1L);
    const int flips[][3] = {{1, 0, 0}, {5, 0, 0}, {6, 0, 0}, {1, 5, 6}};
    for (const auto& f : flips) {
        fitstate other = memoryfit({c1, c2}, {30.3L, 120.2L, 84.9L, theta + 0.01L, 50.4L, 69.7L});
        for (int i : f)
            if (i > 0) other.par[i] = -other.par[i];
        EXPECT_EQ(rms(other), base) << "flipped par[" << f[0] << "]...";
    }
}

TEST(Sqmall, EmptyCurveAddsNothing) {
    curve c1 = sampled(50, b50, 11, 1.01L);
    curve c3 = sampled(70, b70, 13, 0.98L);
    fitstate without = memoryfit({c1, c3}, {30.3L, 120.2L, 84.9L, theta, 50.4L, 69.7L});
    R expected = rms(without);
    for (R axis : {0.0L, 30.3L, -12.0L, 1e6L}) {
        fitstate with = memoryfit({c1, {}, c3}, {30.3L, 120.2L, 84.9L, theta, 50.4L, axis, 69.7L});
        EXPECT_EQ(rms(with), expected) << "axis of the empty curve " << axis;
    }
}

TEST(Sqmall, AxisShorterThanFocalDistance) {
    // c = 5, a = 3: semi-axes 3 along the focal axis and 4 across it.
    fitstate st = memoryfit({{{3, 0}, {0, 4}, {-3, 0}, {0, -4}}}, {5, 0, 0, 0, 3});
    semiaxes e = axesof(st.par, 1);
    EXPECT_EQ(e.a, 3);
    EXPECT_EQ(e.b, 4);
    EXPECT_LT(rms(st), 1e-15L);
    fitstate off = memoryfit({{{0, 5}, {0, -5}}}, {5, 0, 0, 0, 3});
    EXPECT_TRUE(testing::near(rms(off), 1, 1e-15L));
}

TEST(Sqmall, CollapsedEllipseIsNoFault) {
    // The same value typed for the focal distance and the axis: b = 0.
    fitstate st = memoryfit({{{3, 2}, {8, 4}}}, {5, 0, 0, 0, 5});
    std::feclearexcept(FE_ALL_EXCEPT);
    R s = rms(st);
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), 0);
    EXPECT_TRUE(testing::near(s, std::sqrt((4.0L + 25.0L) / 2), 1e-15L));
}

TEST(Sqmall, SolverWarningReachesTheConsole) {
    // a = 1 across c = 1e20: b = 1e20, and the point just inside the far
    // vertex (0, b) does not converge; the points beyond the vertex do.
    fitstate st = memoryfit({{{0, 2e20L}, {1000, 1e20L - 8}, {0, 3e20L}}}, {1e20L, 0, 0, 0, 1});
    rms(st);
    const std::regex oneline(R"(Errore in tsolve\. dt= *\d+\.\d{9}\r\n)");
    EXPECT_TRUE(std::regex_match(st.con.text(), oneline)) << st.con.text();
    EXPECT_EQ(st.report.text(), "");
}

}  // namespace
}  // namespace orbilla
