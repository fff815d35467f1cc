// The drawing as a run writes it after the opening lines: every point by
// its class, then each curve's ellipse (the first with its axes), then the
// closing lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/arith.hpp"
#include "output/drawellipse.hpp"
#include "output/dxfwriter.hpp"
#include "output/listpoints.hpp"
#include "unit/support/dxfread.hpp"
#include "unit/support/fitstate.hpp"

namespace orbilla::testing {
namespace {

// Three curves about the origin, rotation 0, c = 4, semi-major axes 5
// (stored negative), 9 and 7: semi-minor axes 3, sqrt(65) and sqrt(33).
// Curve 2 has no points; it is drawn all the same.
fitstate threecurves(int ncurve = 3) {
    std::vector<curve> curves = {{{5, 0}, {0, 3}}, {}, {{-7, 0}}};
    curves.resize(static_cast<std::size_t>(ncurve));
    return memoryfit(curves, {4, 0, 0, 0, -5, 9, 7});
}

// The listing, the ellipses and the closing lines, in the run's order.
void writedrawing(fitstate& st) {
    listpoints(st.pts, st.par, st.sqm, {st.report, st.drawing, st.con});
    for (int k = 1; k <= st.pts.ncurve(); ++k) drawellipse(st.drawing, st.par, k);
    dxfclose(st.drawing);
}

const std::string closing = "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";

void expectpoint(const dxfentity& e, std::size_t first, real x, real y, const std::string& what) {
    // Half a unit of the 11th decimal.
    EXPECT_NEAR(static_cast<double>(e.coord[first]), static_cast<double>(x), 5e-12) << what << " x";
    EXPECT_NEAR(static_cast<double>(e.coord[first + 1]), static_cast<double>(y), 5e-12) << what << " y";
}

TEST(Drawing, ThreeCurvesGivePointsThenTwoPlusThreeTimes501Lines) {
    fitstate st = threecurves();
    writedrawing(st);
    std::string text = st.drawing.text();
    ASSERT_TRUE(text.ends_with(closing));
    std::vector<dxfentity> e = readentities(text.substr(0, text.size() - closing.size()));
    ASSERT_EQ(e.size(), 3u + 2 + 3 * 501);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(e[i].type, "POINT") << i;
    for (std::size_t i = 3; i < e.size(); ++i) EXPECT_EQ(e[i].type, "LINE") << i;

    // The axes come once, with curve 1, and span its own vertices.
    std::size_t assi = 0;
    for (const dxfentity& x : e) assi += x.layer == "assi";
    EXPECT_EQ(assi, 2u);
    EXPECT_EQ(e[3].layer, "assi");
    expectpoint(e[3], 0, 5, 0, "major axis from A1");
    expectpoint(e[3], 3, -5, 0, "major axis to A2");
    expectpoint(e[4], 0, 0, 3, "minor axis from B1");
    expectpoint(e[4], 3, 0, -3, "minor axis to B2");

    // Per curve: two construction lines to its own B1, then its outline,
    // whose first segment ends at its own A1.
    struct {
        std::size_t start;
        real a, b;
    } curves[] = {{5, 5, 3}, {5 + 501, 9, std::sqrt(65.0L)}, {5 + 2 * 501, 7, std::sqrt(33.0L)}};
    for (const auto& c : curves) {
        std::string what = "curve with a = " + std::to_string(static_cast<double>(c.a));
        EXPECT_EQ(e[c.start].layer, "cateti") << what;
        EXPECT_EQ(e[c.start + 1].layer, "cateti") << what;
        expectpoint(e[c.start], 0, 4, 0, what + " F1");
        expectpoint(e[c.start], 3, 0, c.b, what + " B1");
        expectpoint(e[c.start + 1], 0, -4, 0, what + " F2");
        expectpoint(e[c.start + 1], 3, 0, c.b, what + " B1");
        for (std::size_t s = c.start + 2; s < c.start + 501; ++s) EXPECT_EQ(e[s].layer, "elisse") << what;
        expectpoint(e[c.start + 2], 3, c.a, 0, what + " A1");
    }

    // The report ends with the listing of the last curve.
    std::vector<std::string> report = splitcrlf(st.report.text());
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[report.size() - 2], "SQM curva    0.000000000");
    EXPECT_EQ(report.back(), "");
}

TEST(Drawing, SingleCurveIsDrawnAsTheFirst) {
    fitstate st = threecurves(1);
    writedrawing(st);
    std::string text = st.drawing.text();
    ASSERT_TRUE(text.ends_with(closing));
    std::vector<dxfentity> e = readentities(text.substr(0, text.size() - closing.size()));
    ASSERT_EQ(e.size(), 2u + 503);
    EXPECT_EQ(e[2].layer, "assi");
}

}  // namespace
}  // namespace orbilla::testing
