// The fitted ellipse in the drawing: axes, construction lines and the
// 500-point outline, checked against closed forms of the ellipse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/resid.hpp"
#include "model/arith.hpp"
#include "model/params.hpp"
#include "output/drawellipse.hpp"
#include "text/textout.hpp"
#include "unit/support/dxfread.hpp"

namespace orbilla {
namespace {

using testing::dxfentity;
using testing::readentities;

// Coordinates are written with 11 decimals, so a written value is within
// half a unit of the 11th decimal of the true one; the repeated rotation of
// the outline drifts by far less (about 1e-15 over 500 points at these
// sizes). One unit of the 11th decimal covers both.
constexpr real tol = 1e-11L;

struct xy {
    real x;
    real y;
};

void expectnear(real x, real y, xy want, const std::string& what) {
    EXPECT_NEAR(static_cast<double>(x), static_cast<double>(want.x), static_cast<double>(tol)) << what << " x";
    EXPECT_NEAR(static_cast<double>(y), static_cast<double>(want.y), static_cast<double>(tol)) << what << " y";
}

void expectline(const dxfentity& e, const char* layer, const char* colour, xy from, xy to, const std::string& what) {
    EXPECT_EQ(e.type, "LINE") << what;
    EXPECT_EQ(e.layer, layer) << what;
    EXPECT_EQ(e.colour, colour) << what;
    ASSERT_EQ(e.coord.size(), 6u) << what;
    expectnear(e.coord[0], e.coord[1], from, what + " first point");
    expectnear(e.coord[3], e.coord[4], to, what + " second point");
    EXPECT_EQ(e.coordlines[2], "   0.00000000000") << what;
    EXPECT_EQ(e.coordlines[5], "   0.00000000000") << what;
}

struct drawcase {
    const char* name;
    real par1;  // centre-to-focus distance as the fit left it
    real cx, cy, theta, w;
    bool first;
    // Worked by hand: semi-axes of the outline, and A1, B1, F1 in the drawing.
    real a, b;
    xy a1, b1, f1;
    bool cateti;
};

const real c3 = std::cos(0.3L), s3 = std::sin(0.3L);
const real c7 = std::cos(0.7L), s7 = std::sin(0.7L);
const real root500 = 22.360679774997896964091736687312762L;

const drawcase drawcases[] = {
    // Major axis along +X: A1 = (cx + a, cy), B1 = (cx, cy + b), F1 = (cx + c, cy).
    {"Theta0", 30, 120, 85, 0, 100, true, 50, 40, {170, 85}, {120, 125}, {150, 85}, true},
    // A quarter turn clockwise: the major axis points along -Y.
    {"ThetaHalfpi", 30, 120, 85, halfpi, 100, true, 50, 40, {120, 35}, {160, 85}, {120, 55}, true},
    // A general angle: A1 along (cos, -sin), B1 along (sin, cos).
    {"Rotated",
     4,
     1,
     2,
     0.3L,
     10,
     true,
     5,
     3,
     {1 + 5 * c3, 2 - 5 * s3},
     {1 + 3 * s3, 2 + 3 * c3},
     {1 + 4 * c3, 2 - 4 * s3},
     true},
    // A circle: both foci at the centre, b = a = w/2.
    {"Circle",
     0,
     -5,
     7,
     0.7L,
     24,
     true,
     12,
     12,
     {-5 + 12 * c7, 7 - 12 * s7},
     {-5 + 12 * s7, 7 + 12 * c7},
     {-5, 7},
     true},
    // w = 2c: b = 0, the minor axis and B1 collapse onto the centre.
    {"WEquals2c", 30, 120, 85, 0, 60, true, 30, 0, {150, 85}, {120, 85}, {150, 85}, true},
    // A negative focal distance is drawn like its absolute value.
    {"NegativeC", -30, 120, 85, 0, 100, true, 50, 40, {170, 85}, {120, 125}, {150, 85}, true},
    // Curves after the first have no axes.
    {"NotFirst", 30, 120, 85, 0, 100, false, 50, 40, {170, 85}, {120, 125}, {150, 85}, true},
    // w/2 < c: semi-axes w/2 along the focal axis and sqrt(c c - (w/2)^2)
    // across, axes and outline but no construction lines.
    {"MajorShorterThanFocal", 30, 120, 85, 0, 40, true, 20, root500, {140, 85}, {120, 85 + root500}, {150, 85}, false},
};

// Point k (1..500) of the outline at parametric angle (k - 1) 2 pi / 499,
// taken to the drawing by the frame-to-drawing map, with its own cosine and
// sine.
xy outlinepoint(const drawcase& c, int k) {
    real t = (k - 1) * (2 * pi / 499);
    real p = c.a * std::cos(t);
    real q = c.b * std::sin(t);
    return {c.cx + p * std::cos(c.theta) + q * std::sin(c.theta), c.cy - p * std::sin(c.theta) + q * std::cos(c.theta)};
}

void PrintTo(const drawcase& c, std::ostream* os) { *os << c.name; }

class drawellipsecase : public ::testing::TestWithParam<drawcase> {};

TEST_P(drawellipsecase, AxesConstructionLinesAndOutline) {
    const drawcase& c = GetParam();
    cleararith();
    params par;
    textout drawing = textout::memory("orbilla.dxf");
    par[1] = c.par1;
    par[2] = c.cx;
    par[3] = c.cy;
    par[4] = c.theta;
    // The first curve's ellipse has its axes drawn, a later one's not.
    int k = c.first ? 1 : 2;
    par.axis(k) = c.w / 2;
    drawellipse(drawing, par, k);
    std::vector<dxfentity> e = readentities(drawing.text());

    std::size_t nassi = c.first ? 2 : 0;
    std::size_t ncateti = c.cateti ? 2 : 0;
    ASSERT_EQ(e.size(), nassi + ncateti + 499);
    xy centre{c.cx, c.cy};
    auto mirror = [&](xy p) { return xy{2 * centre.x - p.x, 2 * centre.y - p.y}; };
    std::size_t i = 0;
    if (c.first) {
        expectline(e[i++], "assi", "     2", c.a1, mirror(c.a1), "major axis");
        expectline(e[i++], "assi", "     2", c.b1, mirror(c.b1), "minor axis");
    }
    if (c.cateti) {
        expectline(e[i++], "cateti", "     3", c.f1, c.b1, "F1 to B1");
        expectline(e[i++], "cateti", "     3", mirror(c.f1), c.b1, "F2 to B1");
    }
    // Segment s runs from outline point s + 1 back to point s; point 1 is A1.
    expectnear(e[i].coord[3], e[i].coord[4], c.a1, "outline starts at A1");
    for (int s = 1; s <= 499; ++s, ++i) {
        std::string what = "segment " + std::to_string(s);
        expectline(e[i], "elisse", "     7", outlinepoint(c, s + 1), outlinepoint(c, s), what);
        if (::testing::Test::HasFailure()) return;  // one bad segment is enough to read
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, drawellipsecase, ::testing::ValuesIn(drawcases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every segment's older end is the newer end of the segment before it, and
// the outline closes on A1 up to rounding.
TEST(drawellipse, OutlineIsAClosedChain) {
    cleararith();
    params par;
    textout drawing = textout::memory("orbilla.dxf");
    par[1] = 30;
    par[2] = 120;
    par[3] = 85;
    par[4] = 0.436L;
    par.axis(2) = 70;
    drawellipse(drawing, par, 2);
    std::vector<dxfentity> e = readentities(drawing.text());
    ASSERT_EQ(e.size(), 501u);
    for (std::size_t s = 3; s < e.size(); ++s) {
        EXPECT_EQ(e[s].coordlines[3], e[s - 1].coordlines[0]) << "segment " << s - 1;
        EXPECT_EQ(e[s].coordlines[4], e[s - 1].coordlines[1]) << "segment " << s - 1;
    }
    const dxfentity& last = e.back();
    const dxfentity& firstseg = e[2];
    EXPECT_NEAR(static_cast<double>(last.coord[0]), static_cast<double>(firstseg.coord[3]), 1e-11);
    EXPECT_NEAR(static_cast<double>(last.coord[1]), static_cast<double>(firstseg.coord[4]), 1e-11);
}

// Five points a quarter turn apart, frame turned counter-clockwise by a
// quarter turn: worked by hand, frame (2, 0), (0, 1), (-2, 0), (0, -1),
// (2, 0) land at (10, 22), (9, 20), (10, 18), (11, 20), (10, 22).
TEST(drawarc, QuarterStepsCounterClockwiseNewerPointFirst) {
    cleararith();
    textout d = textout::memory("orbilla.dxf");
    drawarc(d, 5, 10, 20, 2, 1, halfpi);
    std::vector<dxfentity> e = readentities(d.text());
    ASSERT_EQ(e.size(), 4u);
    xy pts[] = {{10, 22}, {9, 20}, {10, 18}, {11, 20}, {10, 22}};
    for (std::size_t s = 0; s < 4; ++s)
        expectline(e[s], "elisse", "     7", pts[s + 1], pts[s], "segment " + std::to_string(s + 1));
}

// The last point is computed by rotation, not copied from the first. With
// two points the step is 2 pi itself, as the extended real nearest to it;
// that lies above 2 pi by 2 (pi_ext - pi) = 1.0033115225e-19 (pi_ext has the
// significand 0xC90FDAA22168C235, worked out exactly with rationals), so the
// second point sits that far times b above the first. With b = 1e12 this
// is 1.0033115225e-7, which the 11 decimals show; a copied point shows 0.
TEST(drawarc, LastPointIsComputedNotCopied) {
    cleararith();
    textout d = textout::memory("orbilla.dxf");
    drawarc(d, 2, 0, 0, 1, 1e12L, 0);
    std::vector<dxfentity> e = readentities(d.text());
    ASSERT_EQ(e.size(), 1u);
    expectline(e[0], "elisse", "     7", {1, 1.0033115225e-7L}, {1, 0}, "only segment");
}

}  // namespace
}  // namespace orbilla
