// The driver's fit step, with its own objective, against the same steps
// done by hand with the plain pass: rotation to radians, the start offset,
// the search.
#include <gtest/gtest.h>

#include "driver/run.hpp"
#include "fit/sqmall.hpp"
#include "model/angles.hpp"
#include "model/arith.hpp"
#include "unit/support/family.hpp"
#include "unit/support/fitstate.hpp"
#include "unit/support/runfixture.hpp"
#include "unit/support/scratchdir.hpp"

namespace orbilla::testing {
namespace {

// Its console and report go on after the search; up to there they must be
// the same bytes.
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

    // fitrun creates the drawing in the working directory.
    {
        scratchdir dir;
        fitrun(got);
        got.drawing.close();
    }

    for (int i = 1; i <= ref.par.npar; ++i) EXPECT_TRUE(samebits(got.par[i], ref.par[i])) << "par " << i;
    EXPECT_TRUE(samebits(got.sqm, ref.sqm));
    ASSERT_GE(countof(ref.report.text(), "Scarto quadratico medio"), 1);
    EXPECT_EQ(got.con.text().substr(0, ref.con.text().size()), ref.con.text());
    EXPECT_EQ(got.report.text().substr(0, ref.report.text().size()), ref.report.text());
}

}  // namespace
}  // namespace orbilla::testing
