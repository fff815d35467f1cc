// The geometry of one point against one ellipse: rotation sense, foot-point
// solver and signed residual, checked against closed-form values.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "fit/resid.hpp"
#include "fit/sqmall.hpp"
#include "text/textout.hpp"
#include "unit/support/ellipse.hpp"
#include "unit/support/near.hpp"

namespace orbilla {
namespace {

using R = real;

// The program's rotation of (x, y) by an angle, as a frame applies it.
void rotate(R x, R y, R angle, R& xr, R& yr) { turn::by(angle).apply(x, y, xr, yr); }

// Both halves of the residual in one call: the point (px, py) against the
// ellipse with centre (cx, cy) and rotation theta, its warning in `warn`.
R resid(R a, R b, R cx, R cy, R theta, R px, R py, footwarn& warn) {
    foot p = footpoint(a, b, makeframe(cx, cy, theta), px, py);
    warn = p.warn;
    return orbilla::resid(a, b, p);
}

// The foot-point condition, written out here on its own.
R footcondition(R a, R b, R x, R y, R t) {
    return a * x * std::sin(t) - b * y * std::cos(t) - (a * a - b * b) * std::sin(t) * std::cos(t);
}

// Plain bisection of the foot-point condition on [0, pi/2], for points
// where it has a single zero there (outside the ellipse, off both axes).
R bisectfoot(R a, R b, R x, R y) {
    R lo = 0;
    R hi = halfpi;
    for (int i = 0; i < 200; ++i) {
        R mid = (lo + hi) / 2;
        if (footcondition(a, b, x, y, mid) > 0)
            hi = mid;
        else
            lo = mid;
    }
    return (lo + hi) / 2;
}

TEST(Constants, PiIsTheNearestExtendedReal) {
    EXPECT_EQ(pi, std::acos(-1.0L));
    EXPECT_EQ(halfpi, pi / 2);
    // Rounded up: the cosine of the stored pi/2 is a tiny negative number.
    EXPECT_LT(std::cos(halfpi), 0.0L);
    EXPECT_GT(std::cos(halfpi), -1e-19L);
}

TEST(Sincos, SameBitsAsSinAndCos) {
    // Small, moderate and large arguments of both signs, and the
    // neighbourhoods of multiples of pi/2 where argument reduction matters.
    std::vector<R> args;
    for (int i = -20000; i <= 20000; ++i) args.push_back(i * 0.000731L);
    for (int i = -3000; i <= 3000; ++i) args.push_back(i * 3.37L + 0.25L);
    for (int e = -70; e <= 70; ++e) {
        args.push_back(std::ldexp(1.3L, e));
        args.push_back(-std::ldexp(1.7L, e));
    }
    for (int k = -8; k <= 8; ++k) {
        R m = k * halfpi;
        for (int u = 0; u < 5; ++u) {
            args.push_back(m);
            m = std::nextafter(m, 100.0L);
        }
    }
    args.push_back(1e300L);
    args.push_back(-1e4000L);
    args.push_back(0.0L);
    args.push_back(-0.0L);
    int mismatches = 0;
    for (R t : args) {
        R s;
        R c;
        sincos(t, s, c);
        if (!(s == std::sin(t) && c == std::cos(t) && std::signbit(s) == std::signbit(std::sin(t)))) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0) << "of " << args.size() << " arguments";
}

struct rotcase {
    R x, y, angle, xr, yr;
};

TEST(Rotate, PositiveAngleTurnsClockwise) {
    const rotcase cases[] = {
        {1, 0, halfpi, 0, -1},
        {0, 1, halfpi, 1, 0},
        {1, 0, -halfpi, 0, 1},
        {1, 0, pi, -1, 0},
        {2, 0, 0.3L, 2 * std::cos(0.3L), -2 * std::sin(0.3L)},
        {3, 4, 0, 3, 4},
    };
    for (const auto& k : cases) {
        R xr;
        R yr;
        rotate(k.x, k.y, k.angle, xr, yr);
        EXPECT_TRUE(testing::near(xr, k.xr, 1e-18L)) << k.x << "," << k.y << " by " << k.angle;
        EXPECT_TRUE(testing::near(yr, k.yr, 1e-18L)) << k.x << "," << k.y << " by " << k.angle;
    }
}

TEST(Rotate, InPlaceGivesTheSameBits) {
    const R pts[][3] = {{1.25L, -3.5L, 0.7L}, {-120.5L, 85.25L, -2.9L}, {1e-9L, 7L, 31.0L}};
    for (const auto& p : pts) {
        R xr;
        R yr;
        rotate(p[0], p[1], p[2], xr, yr);
        R x = p[0];
        R y = p[1];
        rotate(x, y, p[2], x, y);
        EXPECT_EQ(x, xr);
        EXPECT_EQ(y, yr);
    }
}

// The frame takes a world point into the ellipse frame and a frame point
// out again by the one rotation: against the closed form of the ellipse
// (std::sin and std::cos of theta), both ways, and back to where it began.
TEST(Frame, BothWaysMatchTheClosedFormAndUndoEachOther) {
    const struct {
        R cx, cy, theta;
    } frames[] = {{0, 0, 0}, {120, 85, 25 * pi / 180}, {-3.5L, 2, -0.3L}, {1e3L, -7, 7.25L}, {1, 2, halfpi}};
    const testing::point local[] = {{5, 0}, {0, 3}, {-2.5L, 1.75L}, {40, -60}};
    for (const auto& f : frames) {
        frame fr = makeframe(f.cx, f.cy, f.theta);
        testing::ellipse e{1, 1, f.cx, f.cy, f.theta};
        for (const auto& q : local) {
            SCOPED_TRACE("theta " + std::to_string(static_cast<double>(f.theta)) + ", point " +
                         std::to_string(static_cast<double>(q.first)) + " " +
                         std::to_string(static_cast<double>(q.second)));
            place w = fr.toworld(q.first, q.second);
            testing::point want = e.world(q.first, q.second);
            EXPECT_TRUE(testing::near(w.x, want.first, 1e-15L));
            EXPECT_TRUE(testing::near(w.y, want.second, 1e-15L));
            place back = fr.toframe(want.first, want.second);
            EXPECT_TRUE(testing::near(back.x, q.first, 1e-15L));
            EXPECT_TRUE(testing::near(back.y, q.second, 1e-15L));
        }
    }
}

struct footcase {
    const char* what;
    R a, b, x, y;
    R expected;
    R tolerance;  // radians; 0 means the exact value
};

TEST(Tsolve, WorkedValues) {
    // 1e-8 rad: the bracket tolerance, with the small shift of the zero that
    // the nudge of an on-axis point (1e-8 times the other semi-axis) causes.
    const R tol = 1e-8L;
    const footcase cases[] = {
        {"a=4 b=2 (3,0): at the centre of curvature", 4, 2, 3, 0, 0, 0},
        {"a=4 b=2 (5,0): beyond it", 4, 2, 5, 0, 0, 0},
        {"a=4 b=2 (2,0): nudged, cos t = 2/3", 4, 2, 2, 0, std::acos(2.0L / 3), tol},
        {"a=5 b=3 (0,10): on the Y axis outside", 5, 3, 0, 10, halfpi, 0},
        {"a=5 b=3 (0,0): centre, end of the shorter axis", 5, 3, 0, 0, halfpi, 0},
        {"a=5 b=3 (1,0): nudged, cos t = 5/16", 5, 3, 1, 0, std::acos(5.0L / 16), tol},
        {"a=3 b=5 (0,0): centre, end of the shorter axis", 3, 5, 0, 0, 0, 0},
        {"a=3 b=5 (0,1): nudged, sin t = 5/16", 3, 5, 0, 1, std::asin(5.0L / 16), tol},
        {"circle (1,1): polar angle", 1, 1, 1, 1, pi / 4, tol},
        {"circle (0.2,3): polar angle", 2, 2, 0.2L, 3, std::atan2(3.0L, 0.2L), tol},
        {"on the ellipse at t=0.7", 5, 3, 5 * std::cos(0.7L), 3 * std::sin(0.7L), 0.7L, tol},
        {"on a flat ellipse at t=1.2", 10, 0.5L, 10 * std::cos(1.2L), 0.5L * std::sin(1.2L), 1.2L, tol},
    };
    for (const auto& k : cases) {
        footwarn warn;
        R t = tsolve(k.a, k.b, k.x, k.y, warn);
        if (k.tolerance == 0)
            EXPECT_EQ(t, k.expected) << k.what;
        else
            EXPECT_TRUE(testing::near(t, k.expected, k.tolerance)) << k.what;
        EXPECT_FALSE(warn.raised) << k.what;
    }
}

TEST(Tsolve, StaysInTheQuarterAndFindsTheFootPoint) {
    // Points outside ellipses from a circle to flat ones, in both
    // orientations, from just off the axes to the diagonal; the zero of the
    // foot-point condition is unique there, so plain bisection is a
    // reference. 1e-8 rad is the solver's bracket tolerance.
    const R axes[][2] = {{5, 3}, {3, 5}, {1, 1}, {70, 63.2455532L}, {100, 2}, {2, 100}};
    const R scales[] = {1.0001L, 1.1L, 2, 10};
    int checked = 0;
    for (const auto& ab : axes) {
        for (R scale : scales) {
            for (int i = 0; i <= 20; ++i) {
                R u = 1e-6L + (halfpi - 2e-6L) * i / 20;
                R x = scale * ab[0] * std::cos(u);
                R y = scale * ab[1] * std::sin(u);
                footwarn warn;
                R t = tsolve(ab[0], ab[1], x, y, warn);
                EXPECT_GE(t, 0.0L);
                EXPECT_LE(t, halfpi);
                EXPECT_TRUE(testing::near(t, bisectfoot(ab[0], ab[1], x, y), 1e-8L))
                    << "a=" << ab[0] << " b=" << ab[1] << " point " << x << "," << y;
                EXPECT_FALSE(warn.raised);
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 6 * 4 * 21);
}

TEST(Tsolve, InsidePointsStayInTheQuarter) {
    // Inside, near the centre and near both axes, where the iteration has
    // to cope with several zeros or almost none.
    const R axes[][2] = {{5, 3}, {3, 5}, {50, 1e-3L}, {1e-3L, 50}};
    for (const auto& ab : axes)
        for (int i = 0; i <= 10; ++i)
            for (int j = 0; j <= 10; ++j) {
                R x = ab[0] * i / 11;
                R y = ab[1] * j / 11;
                footwarn warn;
                R t = tsolve(ab[0], ab[1], x, y, warn);
                EXPECT_GE(t, 0.0L) << x << "," << y;
                EXPECT_LE(t, halfpi) << x << "," << y;
                // The foot point is no farther than the nearer axis end.
                R d2 = (x - ab[0] * std::cos(t)) * (x - ab[0] * std::cos(t)) +
                       (y - ab[1] * std::sin(t)) * (y - ab[1] * std::sin(t));
                R vx = (x - ab[0]) * (x - ab[0]) + y * y;
                R vy = x * x + (y - ab[1]) * (y - ab[1]);
                EXPECT_LE(d2, std::min(vx, vy) * (1 + 1e-12L) + 1e-24L) << x << "," << y;
            }
}

// Very flat ellipses and points just inside a far vertex: the false
// position creeps, and the 101st step ends the iteration with the warning,
// whether or not it has just brought the bracket under 1e-8.
TEST(Tsolve, NonConvergenceWritesTheWarningLine) {
    struct {
        R a, b, x, y;
        bool widthmet;  // the bracket is at most 1e-8 after the 101st step
    } const cases[] = {
        {1e27L, 1, 1e27L - 1e11L, 1, false},
        {1, 1e20L, 1000, 1e20L - 8, false},
        {1e27L, 1e-8L, 1e27L - 1e12L, 1e-8L, true},
    };
    const std::regex line(R"(Errore in tsolve\. dt= *(\d+\.\d{9})\r\n)");
    for (const auto& k : cases) {
        footwarn warn;
        R t = tsolve(k.a, k.b, k.x, k.y, warn);
        ASSERT_TRUE(warn.raised) << k.a << " " << k.b;
        EXPECT_EQ(warn.dt <= 1e-8L, k.widthmet) << warn.dt;
        EXPECT_LE(warn.dt, halfpi);
        EXPECT_GE(t, 0.0L);
        EXPECT_LE(t, halfpi);
        textout con = textout::memory("console");
        writewarning(con, warn);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(con.text(), m, line)) << con.text();
        EXPECT_EQ(con.text().size(), 21u + 14u + 2u);
        EXPECT_TRUE(testing::near(std::stold(m[1].str()), warn.dt, 0.5e-9L));
    }
    // A converged iteration writes nothing.
    footwarn quiet;
    tsolve(5, 3, 1, 2, quiet);
    textout con = textout::memory("console");
    writewarning(con, quiet);
    EXPECT_EQ(con.text(), "");
}

struct residcase {
    const char* what;
    R a, b, cx, cy, theta, px, py;
    R expected;
};

TEST(Resid, WorkedValues) {
    const R c3 = std::cos(0.3L);
    const R s3 = std::sin(0.3L);
    const residcase cases[] = {
        {"a=5 b=3 (10,0)", 5, 3, 0, 0, 0, 10, 0, 5},
        {"a=5 b=3 (6,0)", 5, 3, 0, 0, 0, 6, 0, 1},
        {"a=5 b=3 (0,10)", 5, 3, 0, 0, 0, 0, 10, 7},
        {"a=5 b=3 (0,-3.5)", 5, 3, 0, 0, 0, 0, -3.5L, 0.5L},
        {"a=5 b=3 centre: shorter semi-axis", 5, 3, 0, 0, 0, 0, 0, -3},
        {"a=5 b=3 (3,2.4) on it", 5, 3, 0, 0, 0, 3, 2.4L, 0},
        {"a=5 b=3 (-3,-2.4) on it", 5, 3, 0, 0, 0, -3, -2.4L, 0},
        {"a=5 b=3 (1,0): off-axis foot point", 5, 3, 0, 0, 0, 1, 0, -std::sqrt(135.0L / 16)},
        {"a=4 b=2 (2,0): off-axis foot point", 4, 2, 0, 0, 0, 2, 0, -std::sqrt(8.0L / 3)},
        {"a=4 b=2 (3,0): vertex", 4, 2, 0, 0, 0, 3, 0, -1},
        {"a=3 b=5 (0,1): nudged in x", 3, 5, 0, 0, 0, 0, 1, -std::sqrt(135.0L / 16)},
        {"rotated vertex", 5, 3, 1, 2, 0.3L, 1 + 5 * c3, 2 - 5 * s3, 0},
        {"rotated minor-axis end", 5, 3, 1, 2, 0.3L, 1 + 3 * s3, 2 + 3 * c3, 0},
        {"mirror point, opposite rotation", 5, 3, 1, 2, -0.3L, 1 + 5 * c3, 2 + 5 * s3, 0},
        {"translated outside", 5, 3, -7.5L, 4, 0, -7.5L, 4 + 3 + 2.25L, 2.25L},
    };
    // 1e-12 input units: far below any fault (wrong side, wrong axis, wrong
    // sense), far above the rounding of a few dozen operations.
    for (const auto& k : cases) {
        footwarn warn;
        R r = resid(k.a, k.b, k.cx, k.cy, k.theta, k.px, k.py, warn);
        EXPECT_TRUE(testing::near(r, k.expected, 1e-12L)) << k.what;
        EXPECT_FALSE(warn.raised) << k.what;
    }
}

// Points placed at a known signed distance along the normal of the ellipse
// (computed in closed form, outside the program), rotated and moved away
// from the origin: the residual is that distance. Inside, the distances
// stay short of the smallest radius of curvature, b b / a = 1.8, so the
// foot point is still the one the point was placed from.
TEST(Resid, IsTheSignedDistanceAlongTheNormal) {
    const testing::ellipse shapes[] = {{5, 3, 0, 0, 0}, {5, 3, 120, 85, 25 * pi / 180}, {3, 5, -4, 7, -1.1L}};
    const R ts[] = {0.2L, 0.9L, 1.5L, 2.4L, 4.0L, 5.5L};
    const R distances[] = {-1.5L, -0.25L, 0.01L, 0.5L, 3, 40};
    for (const auto& e : shapes)
        for (R t : ts)
            for (R d : distances) {
                testing::point p = e.at(t, d);
                footwarn w;
                R r = resid(e.a, e.b, e.cx, e.cy, e.theta, p.first, p.second, w);
                EXPECT_TRUE(testing::near(r, d, 1e-12L))
                    << "t " << static_cast<double>(t) << ", d " << static_cast<double>(d) << ", a "
                    << static_cast<double>(e.a);
                EXPECT_FALSE(w.raised);
            }
}

TEST(Resid, RotationSenseSeparatesTheMirrorPoint) {
    // With theta = 0.3 the mirror of the vertex lies outside: in the frame it
    // is the point at distance 5 and polar angle 0.6 from the centre.
    footwarn warn;
    R c3 = std::cos(0.3L);
    R s3 = std::sin(0.3L);
    R r = resid(5, 3, 1, 2, 0.3L, 1 + 5 * c3, 2 + 5 * s3, warn);
    R inframe = resid(5, 3, 0, 0, 0, 5 * std::cos(0.6L), 5 * std::sin(0.6L), warn);
    EXPECT_GT(r, 0.5L);
    EXPECT_TRUE(testing::near(r, inframe, 1e-12L));
}

TEST(Resid, FourQuadrantsGiveTheSameBits) {
    const R pts[][2] = {{4.2L, 1.7L}, {0.3L, 0.1L}, {7, 5}, {2, 1e-11L}};
    for (const auto& p : pts) {
        footwarn warn;
        R r = resid(5, 3, 0, 0, 0, p[0], p[1], warn);
        EXPECT_EQ(resid(5, 3, 0, 0, 0, -p[0], p[1], warn), r);
        EXPECT_EQ(resid(5, 3, 0, 0, 0, p[0], -p[1], warn), r);
        EXPECT_EQ(resid(5, 3, 0, 0, 0, -p[0], -p[1], warn), r);
    }
}

TEST(Resid, SignTellsTheSide) {
    // Along rays from the centre: inside negative, outside positive.
    for (int i = 0; i < 12; ++i) {
        R u = 0.5L * i + 0.1L;
        R ex = 5 * std::cos(u);
        R ey = 3 * std::sin(u);
        footwarn warn;
        EXPECT_LT(resid(5, 3, 10, -4, 1.1L, 10, -4, warn), 0.0L);
        R xin;
        R yin;
        rotate(0.9L * ex, 0.9L * ey, 1.1L, xin, yin);
        R xout;
        R yout;
        rotate(1.1L * ex, 1.1L * ey, 1.1L, xout, yout);
        EXPECT_LT(resid(5, 3, 10, -4, 1.1L, 10 + xin, -4 + yin, warn), 0.0L) << u;
        EXPECT_GT(resid(5, 3, 10, -4, 1.1L, 10 + xout, -4 + yout, warn), 0.0L) << u;
    }
}

TEST(Resid, CollapsedEllipseMeasuresToTheFocalSegment) {
    // b = 0: the segment from (-a, 0) to (a, 0); no arithmetic fault.
    struct {
        R px, py, expected;
    } const cases[] = {
        {3, 2, 2}, {-3, -2, 2}, {5, 1, 1}, {8, 4, 5}, {-8, 4, 5}, {0, 0, 0}, {5, 0, 0}, {9, 0, 4},
    };
    for (const auto& k : cases) {
        std::feclearexcept(FE_ALL_EXCEPT);
        footwarn warn;
        R r = resid(5, 0, 0, 0, 0, k.px, k.py, warn);
        EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), 0) << k.px << "," << k.py;
        EXPECT_TRUE(testing::near(r, k.expected, 1e-15L)) << k.px << "," << k.py;
    }
}

}  // namespace
}  // namespace orbilla
