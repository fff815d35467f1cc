// The residual listing: per-curve tables in the report, each point as a
// POINT on the layer of its class, thresholds against the overall RMS.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/arith.hpp"
#include "model/fault.hpp"
#include "output/listpoints.hpp"
#include "unit/support/dxfread.hpp"
#include "unit/support/fitstate.hpp"

namespace orbilla {
namespace {

using testing::fitstate;

using testing::dxfentity;
using testing::memoryfit;
using testing::readentities;
using testing::splitcrlf;

struct curve {
    real semimajor;
    std::vector<std::pair<real, real>> points;
};

fitstate makestate(real par1, real cx, real cy, real theta, real sqm, const std::vector<curve>& curves) {
    std::vector<testing::curve> points;
    std::vector<real> par{par1, cx, cy, theta};
    for (const curve& c : curves) {
        points.push_back(c.points);
        par.push_back(c.semimajor);
    }
    fitstate st = memoryfit(points, par);
    st.sqm = sqm;
    return st;
}

void listpoints(fitstate& st) { orbilla::listpoints(st.pts, st.par, st.sqm, {st.report, st.drawing, st.con}); }

// Circles of radius 8 and 4 about (16, -4), so c = 0 and a = b. A point on
// the circle's X axis at distance 8 + d from the centre has the residual d
// exactly (binary fractions throughout), so every threshold can be hit on
// the dot. Overall RMS 0.25: near up to 0.25, middle up to 0.5, far beyond.
constexpr real tiny = 1.0L / (1 << 30);  // 9.3e-10, shows in the 9th decimal

std::vector<curve> thresholdcurves() {
    return {
        {8,
         {{24, -4},             // r = 0
          {24.25L, -4},         // r = sqm exactly: near
          {23.75L, -4},         // r = -sqm: near, minus sign shown
          {24.5L, -4},          // r = 2 sqm exactly: middle
          {8.5L, -4},           // on the far side, inside: r = -2 sqm, middle
          {24.25L + tiny, -4},  // just above sqm: middle
          {24.5L + tiny, -4},   // just above 2 sqm: far
          {7, -4}}},            // r = 1: far
        {4, {{19.25L, -4}}},    // one point, r = -0.75: far; its curve RMS is 0.75
        {3, {}},                // no points
    };
}

// Written out by hand: "  j" X:12:6 Y:12:6 r:14:9 and the mark. The curve
// RMS of curve 1 is sqrt((0 + 2/16 + 2/4 + (1/4 + t)^2 + (1/2 + t)^2 + 1)/8)
// with t = 2^-30, 0.492125492303... by exact rational arithmetic.
const char* const thresholdreport =
    "Punti sull'orbilla  1\r\n"
    "          X            Y          Scarto (val. neg. -> punto interno)\r\n"
    "  1    24.000000    -4.000000    0.000000000\r\n"
    "  2    24.250000    -4.000000    0.250000000\r\n"
    "  3    23.750000    -4.000000   -0.250000000\r\n"
    "  4    24.500000    -4.000000    0.500000000  *\r\n"
    "  5     8.500000    -4.000000   -0.500000000  *\r\n"
    "  6    24.250000    -4.000000    0.250000001  *\r\n"
    "  7    24.500000    -4.000000    0.500000001  **\r\n"
    "  8     7.000000    -4.000000    1.000000000  **\r\n"
    "SQM curva    0.492125492\r\n"
    "\r\n"
    "Punti sull'orbilla  2\r\n"
    "          X            Y          Scarto (val. neg. -> punto interno)\r\n"
    "  1    19.250000    -4.000000   -0.750000000  **\r\n"
    "SQM curva    0.750000000\r\n"
    "\r\n"
    "Punti sull'orbilla  3\r\n"
    "          X            Y          Scarto (val. neg. -> punto interno)\r\n"
    "SQM curva    0.000000000\r\n"
    "\r\n";

TEST(listpoints, ReportTablesAtTheExactThresholds) {
    fitstate st = makestate(0, 16, -4, 0, 0.25L, thresholdcurves());
    listpoints(st);
    EXPECT_EQ(st.report.text(), thresholdreport);
    EXPECT_EQ(st.con.text(), "");
}

TEST(listpoints, HeaderAndRowWidths) {
    fitstate st = makestate(0, 16, -4, 0, 0.25L, thresholdcurves());
    listpoints(st);
    std::vector<std::string> lines = splitcrlf(st.report.text());
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0].size(), 21u);
    EXPECT_EQ(lines[1].size(), 69u);
    // The rows of thresholdcurves' curve 1 in order, by hand from its
    // comments: three near, three middle ("  *"), two far ("  **").
    const std::size_t widths[] = {44, 44, 44, 47, 47, 47, 48, 48};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(lines[i + 2].size(), widths[i]) << lines[i + 2];
    EXPECT_EQ(lines[10].size(), 24u);  // "SQM curva " and 14 characters
}

TEST(listpoints, OnePointEntityPerRowOnItsClassLayer) {
    fitstate st = makestate(0, 16, -4, 0, 0.25L, thresholdcurves());
    listpoints(st);
    std::vector<dxfentity> e = readentities(st.drawing.text());
    struct want {
        real x;
        const char* layer;
        const char* colour;
    } wants[] = {
        {24, "Minore_scarto", "     7"},
        {24.25L, "Minore_scarto", "     7"},
        {23.75L, "Minore_scarto", "     7"},
        {24.5L, "Scarto", "     2"},
        {8.5L, "Scarto", "     2"},
        {24.25L + tiny, "Scarto", "     2"},
        {24.5L + tiny, "Maggiore_scarto_doppio", "     1"},
        {7, "Maggiore_scarto_doppio", "     1"},
        {19.25L, "Maggiore_scarto_doppio", "     1"},
    };
    ASSERT_EQ(e.size(), std::size(wants));
    for (std::size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].type, "POINT") << i;
        EXPECT_EQ(e[i].layer, wants[i].layer) << i;
        EXPECT_EQ(e[i].colour, wants[i].colour) << i;
        ASSERT_EQ(e[i].coord.size(), 3u);
        // The point's own coordinates, to half a unit of the 11th decimal.
        EXPECT_NEAR(static_cast<double>(e[i].coord[0]), static_cast<double>(wants[i].x), 5e-12) << i;
        EXPECT_EQ(e[i].coordlines[1], "  -4.00000000000") << i;
        EXPECT_EQ(e[i].coordlines[2], "   0.00000000000") << i;
    }
}

// An exact fit: sqm = 0 and every residual 0, so every point is near.
TEST(listpoints, ExactFitMarksNothing) {
    // Points on the X axis of a circle, where the residual is exactly 0.
    fitstate st = makestate(0, 0, 0, 0, 0, {{2, {{2, 0}, {-2, 0}}}});
    listpoints(st);
    std::vector<std::string> lines = splitcrlf(st.report.text());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "  1     2.000000     0.000000    0.000000000");
    EXPECT_EQ(lines[3], "  2    -2.000000     0.000000    0.000000000");
    EXPECT_EQ(lines[4], "SQM curva    0.000000000");
    std::vector<dxfentity> e = readentities(st.drawing.text());
    ASSERT_EQ(e.size(), 2u);
    for (const dxfentity& p : e) {
        EXPECT_EQ(p.layer, "Minore_scarto");
        EXPECT_EQ(p.colour, "     7");
    }
}

// A rotated ellipse with a = 5, c = 4 (so b = 3), stored negative as the
// search may leave them: a point 2 beyond the vertex along (cos, -sin) of
// the rotation, and one 1 inside the end of the minor axis along (sin, cos).
TEST(listpoints, UsesRotationCentreAndAbsoluteSemiAxes) {
    real c = std::cos(0.3L);
    real s = std::sin(0.3L);
    fitstate st = makestate(-4, 1, 2, 0.3L, 0.9L, {{-5, {{1 + 7 * c, 2 - 7 * s}, {1 + 2 * s, 2 + 2 * c}}}});
    listpoints(st);
    std::vector<std::string> lines = splitcrlf(st.report.text());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[2].ends_with("    2.000000000  **")) << lines[2];
    EXPECT_TRUE(lines[3].ends_with("   -1.000000000  *")) << lines[3];
    // sqrt((4 + 1) / 2)
    EXPECT_EQ(lines[4], "SQM curva    1.581138830");
}

TEST(listpoints, CurveNumbersFromTenFillTheTitleField) {
    std::vector<curve> curves(12, curve{1, {}});
    fitstate st = makestate(0, 0, 0, 0, 1, curves);
    listpoints(st);
    std::vector<std::string> lines = splitcrlf(st.report.text());
    ASSERT_EQ(lines.size(), 48u);  // title, header, RMS, empty line per curve
    EXPECT_EQ(lines[4 * 8], "Punti sull'orbilla  9");
    EXPECT_EQ(lines[4 * 11], "Punti sull'orbilla 12");
    EXPECT_EQ(lines[4 * 11 + 2], "SQM curva    0.000000000");
    EXPECT_EQ(st.drawing.text(), "");
}

// The row is finished in the report before its POINT goes to the drawing: a
// drawing that fails at its first write leaves the first row complete.
TEST(listpoints, RowIsWrittenBeforeItsPoint) {
    fitstate st = makestate(0, 16, -4, 0, 0.25L, thresholdcurves());
    st.drawing = textout::closed("orbilla.dxf");
    EXPECT_THROW(listpoints(st), fault);
    EXPECT_EQ(st.report.text(),
              "Punti sull'orbilla  1\r\n"
              "          X            Y          Scarto (val. neg. -> punto interno)\r\n"
              "  1    24.000000    -4.000000    0.000000000\r\n");
}

}  // namespace
}  // namespace orbilla
