// Exit codes of the faults every layer raises: the errno mapping for the
// errors a test running as root cannot provoke, and the arithmetic flags.
#include <cerrno>
#include <cfenv>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/arith.hpp"
#include "model/fault.hpp"
#include "model/real.hpp"
#include "unit/support/faultof.hpp"

namespace orbilla {
namespace {

using testing::faultof;
using ::testing::HasSubstr;

// Checks the exit codes that raisefile derives from errno values and arithcode from floating-point
// flags, first from tables of values, then with real operations between cleararith and checkarith.
// No file is touched: the errno is handed to raisefile directly, and faultof catches what it
// throws.
struct errnocase {
    int err;
    int code;
};

void PrintTo(const errnocase& c, std::ostream* os) { *os << "errno " << c.err; }

class errnomaptest : public ::testing::TestWithParam<errnocase> {};

TEST_P(errnomaptest, DeniedAccessIs5OtherErrorsKeepTheirCode) {
    const errnocase& c = GetParam();
    fault f = faultof([&] { raisefile(c.err, "orbilla.txt", "impossibile scrivere"); });
    EXPECT_EQ(f.code, c.code) << "errno " << c.err;
    EXPECT_THAT(f.message, HasSubstr("orbilla.txt"));
}

// Four kinds of refusal share code 5, and ENOTDIR becomes 3. The others keep their own number,
// written out here as Linux defines it: 28, 32, 24 and 9.
INSTANTIATE_TEST_SUITE_P(Errors, errnomaptest,
                         ::testing::Values(errnocase{EACCES, 5}, errnocase{EPERM, 5}, errnocase{EISDIR, 5},
                                           errnocase{EROFS, 5}, errnocase{ENOTDIR, 3}, errnocase{ENOSPC, 28},
                                           errnocase{EPIPE, 32}, errnocase{EMFILE, 24}, errnocase{EBADF, 9}));

struct flagcase {
    // A mask of FE_ bits, several of which may be set at once.
    int flags;
    int code;
};

void PrintTo(const flagcase& c, std::ostream* os) { *os << "flags " << c.flags; }

class arithcodetest : public ::testing::TestWithParam<flagcase> {};

TEST_P(arithcodetest, DivisionBeforeOverflowBeforeInvalid) { EXPECT_EQ(arithcode(GetParam().flags), GetParam().code); }

// With several flags set, one code wins: all three give 200, overflow with invalid gives 205,
// invalid alone 207. Underflow and inexact count as no fault, so they give 0.
INSTANTIATE_TEST_SUITE_P(Flags, arithcodetest,
                         ::testing::Values(flagcase{FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID, 200},
                                           flagcase{FE_OVERFLOW | FE_INVALID, 205},
                                           flagcase{FE_DIVBYZERO | FE_INVALID, 200}, flagcase{FE_INVALID, 207},
                                           flagcase{FE_OVERFLOW, 205}, flagcase{FE_UNDERFLOW | FE_INEXACT, 0},
                                           flagcase{0, 0}));

TEST(arith, RealOperationsSetTheFlagsThatFault) {
    // volatile makes the operations happen at run time; folded by the compiler, they would set no
    // flags.
    volatile real zero = 0.0L;
    volatile real tiny = 1e-4900L;
    // Fits an extended long double, which ends near 1e4932, but its square, 1e9800, overflows.
    volatile real big = 1e4900L;
    volatile real sink = 0;

    cleararith();
    sink = tiny * tiny;  // underflow and inexact: no fault
    EXPECT_EQ(faultof([] { checkarith("prova"); }).code, 0);

    cleararith();
    sink = 1.0L / zero;
    EXPECT_EQ(faultof([] { checkarith("prova"); }).code, 200);

    // Flags stay set until cleared. A division flag left from above would outrank the overflow and
    // give 200 instead of 205.
    cleararith();
    sink = big * big;
    EXPECT_EQ(faultof([] { checkarith("prova"); }).code, 205);

    cleararith();
    // 0/0 raises the invalid flag, not the division one, hence 207.
    sink = zero / zero;
    fault f = faultof([] { checkarith("nel calcolo dello scarto"); });
    EXPECT_EQ(f.code, 207);
    EXPECT_THAT(f.message, HasSubstr("nel calcolo dello scarto"));
    // Leaves no flag behind for tests that run later in the same process.
    cleararith();
    (void)sink;
}

}  // namespace
}  // namespace orbilla
