// The driver's fit step, with its own objective, against the same steps
// done by hand with the plain pass: rotation to radians, the start offset,
// the search. The console and the report must hold the same bytes.
#include <gtest/gtest.h>

#include "driver/fitrun.hpp"
#include "fit/sqmall.hpp"
#include "model/angles.hpp"
#include "model/arith.hpp"
#include "unit/support/family.hpp"
#include "unit/support/fitstate.hpp"
#include "unit/support/runfixture.hpp"

namespace orbilla::testing {
namespace {

TEST(Fitrun, FitsWithTheSameResultsAsThePlainObjective) {
    family f;
    f.axes = {50, 70, 85};
    f.counts = {14, 19, 9};
    fitstate ref = memoryfit(familycurves(f), familystart(f));
    ref.par[4] = 25 - 2.5L;  // the driver takes degrees
    runstate got = memoryrun(familycurves(f), familystart(f));
    got.par[4] = ref.par[4];

    ref.par[4] = ref.par[4] * pi / 180;
    for (int k = 1; k <= ref.par.npar; ++k) ref.par[k] = ref.par[k] + 1.111e-05L;
    cleararith();
    runsearch(ref, 500, [&] {
        real s = sqmall(ref.pts, ref.par, ref.con);
        checkarith(rmsstep);
        return s;
    });

    real sqm = fitrun(got);

    for (int i = 1; i <= ref.par.npar; ++i) EXPECT_TRUE(samebits(got.par[i], ref.par[i])) << "par " << i;
    EXPECT_TRUE(samebits(sqm, ref.sqm));
    ASSERT_GE(countof(ref.report.text(), "Scarto quadratico medio"), 1);
    EXPECT_EQ(got.con.text(), ref.con.text());
    EXPECT_EQ(got.report.text(), ref.report.text());
    EXPECT_EQ(got.warnings.text(), ref.warnings.text());
}

}  // namespace
}  // namespace orbilla::testing
