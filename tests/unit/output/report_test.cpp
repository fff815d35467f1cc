// The report's blocks written from the parameters: the progress block (to
// the console and the report alike) and the final values, with every label,
// width and sign worked out by hand.
#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <vector>

#include "model/fault.hpp"
#include "output/report.hpp"
#include "unit/support/faultof.hpp"
#include "unit/support/fitstate.hpp"

namespace orbilla::testing {
namespace {

TEST(Progressblock, LabelsAndWidths) {
    fitstate st = memoryfit({{}, {}}, {-30.0057847L, 119.99674151L, 84.9963197L, 0.5L, 50.000304125L, -70.010083781L});
    progressblock(st.par, 0.0461338771234L, st.con, st.report);
    // 0.5 rad * 57.29577951308232 = 28.6478897565...; signs as they stand.
    const std::string expected =
        "Scarto quadratico medio              0.046133877\r\n"
        "Coordinata calcolata X centro      119.99674\r\n"
        "Coordinata calcolata Y centro       84.99632\r\n"
        "Rotazione calcolata in gradi        28.64789\r\n"
        "Distanza calcolata centro fuoco    -30.00578\r\n"
        "Semiasse maggiore calcolato  1     50.00030\r\n"
        "Semiasse maggiore calcolato  2    -70.01008\r\n"
        "\r\n";
    EXPECT_EQ(st.con.text(), expected);
    EXPECT_EQ(st.report.text(), expected);
}

// The rotation is shown in degrees: one beyond the range of reals once
// multiplied ends the run before any line of the block is written.
TEST(Progressblock, ARotationThatOverflowsInDegreesWritesNothing) {
    fitstate st = memoryfit({{}}, {30, 120, 85, 1e4931L, 50});
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(faultof([&st] { progressblock(st.par, 1, st.con, st.report); }).code, code_overflow);
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(st.con.text(), "");
    EXPECT_EQ(st.report.text(), "");
}

TEST(Progressblock, TwelveCurves) {
    std::vector<real> par = {30, 120, 85, 0.4L};
    for (int k = 1; k <= 12; ++k) par.push_back(10.0L * k);
    fitstate st = memoryfit(std::vector<curve>(12), par);
    progressblock(st.par, 1, st.con, st.report);
    const std::string& text = st.con.text();
    EXPECT_EQ(countof(text, "\r\n"), 18);
    EXPECT_NE(text.find("\r\nSemiasse maggiore calcolato  9     90.00000\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nSemiasse maggiore calcolato 12    120.00000\r\n\r\n"), std::string::npos);
    EXPECT_EQ(st.report.text(), text);
}

// c = |-4|; curve 1: a = |-5|, b = sqrt(25 - 16) = 3; curve 2: a = 4 = c,
// b = 0. 0.5 rad * 57.29577951308232 = 28.64788975654..., 9 decimals up.
TEST(Finalvalues, AbsoluteAxesMinorAxesAndDegrees) {
    fitstate st = memoryfit({{}, {}}, {-4, 1.5L, -2.25L, 0.5L, -5, 4});
    writefinal(st.report, st.par, 0.25L);
    EXPECT_EQ(st.report.text(),
              "Valori finali parametri ellissi interpolanti\r\n"
              "Scarto quadratico medio  0.250000000\r\n"
              "\r\n"
              "Distanza fuoco centro    4.000000000\r\n"
              "Delta X                  1.500000000\r\n"
              "Delta Y                 -2.250000000\r\n"
              "Rotazione in gradi      28.647889757\r\n"
              "Semiasse maggiore   1    5.000000000\r\n"
              "Semiasse minore     1    3.000000000\r\n"
              "Semiasse maggiore   2    4.000000000\r\n"
              "Semiasse minore     2    0.000000000\r\n"
              "\r\n");
}

// A semi-major axis whose square overflows: nothing of the block is written.
TEST(Finalvalues, AMinorAxisThatOverflowsWritesNothing) {
    fitstate st = memoryfit({{}}, {30, 120, 85, 0.4L, 1e2500L});
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(faultof([&st] { writefinal(st.report, st.par, 1); }).code, code_overflow);
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(st.report.text(), "");
}

}  // namespace
}  // namespace orbilla::testing
