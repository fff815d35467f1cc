// int:w and real:w:d. Every expected string was worked out by hand from the
// writing rules; the values with more than 18 significant digits are exact
// binary fractions (sums of powers of two) whose full decimal expansion is
// given in the comment, so the rounding can be checked digit by digit.
#include <cmath>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "text/numwrite.hpp"

namespace orbilla {
namespace {

struct intcase {
    long long value;
    int width;
    const char* expected;
};

void PrintTo(const intcase& c, std::ostream* os) { *os << c.value << ":" << c.width; }

class fmtinttest : public ::testing::TestWithParam<intcase> {};

TEST_P(fmtinttest, RightAlignsAndNeverCuts) {
    const intcase& c = GetParam();
    EXPECT_EQ(fmtint(c.value, c.width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Widths, fmtinttest,
                         ::testing::Values(intcase{7, 4, "   7"},     // point number in the echo
                                           intcase{1, 2, " 1"},       // curve number
                                           intcase{30, 2, "30"},      // exactly the width
                                           intcase{2000, 2, "2000"},  // wider than its field
                                           intcase{-5, 3, " -5"},     // sign counts in the width
                                           intcase{-12, 2, "-12"},    // sign widens the field
                                           intcase{0, 0, "0"},        // int alone: no blanks
                                           intcase{34, 0, "34"}));

struct realcase {
    const char* why;
    real value;
    int width;
    int decimals;
    const char* expected;
};

void PrintTo(const realcase& c, std::ostream* os) { *os << c.why; }

class fmtrealtest : public ::testing::TestWithParam<realcase> {};

TEST_P(fmtrealtest, WritesTheExpectedText) {
    const realcase& c = GetParam();
    EXPECT_EQ(fmtreal(c.value, c.width, c.decimals), c.expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Fields, fmtrealtest,
                         ::testing::Values(
                             // Point echo example: five blanks, then the seven characters.
                             realcase{"echo X", -3.5L, 12, 4, "     -3.5000"},
                             realcase{"echo Y", 12.0L, 12, 4, "     12.0000"},
                             // Coefficient file example: one blank, then thirteen characters.
                             realcase{"coefficient", 100.0L, 14, 9, " 100.000000000"},
                             realcase{"approximation echo", 118.0L, 12, 5, "   118.00000"},
                             realcase{"fits exactly", 1234567.5L, 9, 1, "1234567.5"},
                             realcase{"widened, not cut", 123456.789L, 5, 2, "123456.79"},
                             realcase{"no decimals, no point", 42.0L, 4, 0, "  42"},
                             realcase{"width zero", 2.5L, 0, 1, "2.5"}));

INSTANTIATE_TEST_SUITE_P(Rounding, fmtrealtest,
                         ::testing::Values(realcase{"tie down to even", 0.5L, 0, 0, "0"},
                                           realcase{"tie up to even", 1.5L, 0, 0, "2"},
                                           realcase{"tie down to even", 2.5L, 0, 0, "2"},
                                           realcase{"exact binary tie 0.125", 0.125L, 0, 2, "0.12"},
                                           realcase{"exact binary tie 0.375", 0.375L, 0, 2, "0.38"},
                                           realcase{"negative tie", -2.5L, 0, 0, "-2"},
                                           realcase{"carry into a new digit", 9.9996L, 0, 3, "10.000"},
                                           realcase{"below half", 1.04999L, 0, 1, "1.0"}));

INSTANTIATE_TEST_SUITE_P(Signs, fmtrealtest,
                         ::testing::Values(realcase{"negative rounding to zero keeps its minus", -0.00004L, 8, 4,
                                                    " -0.0000"},
                                           realcase{"negative half rounding to zero", -0.4L, 0, 0, "-0"},
                                           realcase{"negative zero keeps its minus", -0.0L, 0, 2, "-0.00"},
                                           realcase{"positive zero", 0.0L, 6, 2, "  0.00"},
                                           realcase{"small positive rounding to zero", 0.00004L, 0, 4, "0.0000"}));

INSTANTIATE_TEST_SUITE_P(
    EighteenDigits, fmtrealtest,
    ::testing::Values(
        // 2^40 + 2^-20 = 1099511627776.00000095367431640625: 13 + 9 digits
        // would be written; the first 18 are 1099511627776.00000, the 19th
        // is 0, so the rest is 0 (printf alone would give ...000000954).
        realcase{"digits past the 18th become 0", 0x1p40L + 0x1p-20L, 0, 9, "1099511627776.000000000"},
        // 2^40 + 2^-10 = 1099511627776.0009765625: 18 digits end in ...00097,
        // the 19th is 6, so it rounds up to ...00098 and the rest is 0.
        realcase{"18th digit rounded up", 0x1p40L + 0x1p-10L, 0, 9, "1099511627776.000980000"},
        // 2^17 + 2^-37 = 131072.0000000000072759576...: 12 decimals give
        // exactly 18 digits, written as printed; 13 decimals give 19.
        realcase{"exactly 18 digits", 0x1p17L + 0x1p-37L, 0, 12, "131072.000000000007"},
        realcase{"19 digits cut back to 18", 0x1p17L + 0x1p-37L, 0, 13, "131072.0000000000070"},
        // 2^-30 = 0.000000000931322574615478515625 (21 significant digits).
        realcase{"small value, leading zeros do not count", 0x1p-30L, 0, 30, "0.000000000931322574615478516000"},
        // Integers below 2^64 are exact; the 19th digit is a 5 with nothing
        // after it: a tie, which goes to the even 18th digit.
        realcase{"tie at the 19th digit, 8 stays", 1234567890123456785.0L, 0, 0, "1234567890123456780"},
        realcase{"tie at the 19th digit, 7 goes up", 1234567890123456775.0L, 0, 0, "1234567890123456780"},
        realcase{"negative value", -(0x1p40L + 0x1p-10L), 25, 9, " -1099511627776.000980000"},
        // 9.99e35 is below the scientific threshold: fixed, 36 digits.
        realcase{"largest fixed magnitude", 9.99e35L, 0, 0, "999000000000000000000000000000000000"}));

INSTANTIATE_TEST_SUITE_P(Scientific, fmtrealtest,
                         ::testing::Values(realcase{"threshold itself", 1e36L, 0, 4, "1.0000e+36"},
                                           realcase{"right-aligned in its field", -2.5e40L, 12, 3, "  -2.500e+40"},
                                           realcase{"wider than its field", 1e36L, 14, 9, "1.000000000e+36"},
                                           realcase{"no decimals", 3e100L, 0, 0, "3e+100"},
                                           realcase{"huge exponent", 1.25e4000L, 0, 2, "1.25e+4000"}));

}  // namespace
}  // namespace orbilla
