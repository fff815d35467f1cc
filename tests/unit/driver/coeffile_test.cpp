// The coefficient file: the input name, the count, the values as real:14:9,
// and reading it back (name replaced, missing values 0, capacity 100).
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/coeffile.hpp"
#include "unit/support/faultof.hpp"
#include "unit/support/scratchdir.hpp"

namespace orbilla {
namespace {

using ::testing::AllOf;
using testing::faultof;
using ::testing::HasSubstr;
using testing::scratchdir;

// Copies par[1] to par[n], as parameters count from 1. n is not held against npar, so a test can
// also look at slots behind the last value.
std::vector<real> firstvalues(const params& par, int n) {
    std::vector<real> got;
    for (int i = 1; i <= n; ++i) got.push_back(par[i]);
    return got;
}

// Values with at most 9 decimals that are exact in binary, so that the file
// holds them exactly and reading them back must give the same reals.
TEST(coeffile, WriteThenReadGivesTheSameNameAndValues) {
    scratchdir dir;
    params par;
    par.npar = 6;
    par[1] = 25.5L;
    par[2] = 118;
    par[3] = -87.25L;
    par[4] = 0.001953125L;  // 2^-9
    par[5] = 48;
    par[6] = 123456789.5L;  // wider than the field
    par[7] = 99;            // beyond npar: not written
    writecoef("../disegni/curve due.dxf", par);
    // A value takes 14 columns with 9 decimals, so 25.5 gets two blanks in front; 123456789.5
    // needs 19 characters and is written whole instead of being cut.
    EXPECT_EQ(scratchdir::read("orbilla.coe"),
              "../disegni/curve due.dxf\r\n"
              "6\r\n"
              "  25.500000000\r\n"
              " 118.000000000\r\n"
              " -87.250000000\r\n"
              "   0.001953125\r\n"
              "  48.000000000\r\n"
              "123456789.500000000\r\n");

    params back;
    coefread got = readcoef("orbilla.coe", back);
    EXPECT_EQ(got.input, "../disegni/curve due.dxf");
    EXPECT_EQ(got.held, 6);
    // Seven are compared though the file holds six: the last must be 0 and not the 99 that par[7]
    // had at the time of writing.
    EXPECT_EQ(firstvalues(back, 7), (std::vector<real>{25.5L, 118, -87.25L, 0.001953125L, 48, 123456789.5L, 0}));
}

TEST(coeffile, WritingReplacesAnOlderFile) {
    scratchdir dir;
    // The old content is longer than the new, so a part of it left behind the new text would show
    // in the comparison.
    scratchdir::write("orbilla.coe", "vecchio.dat\r\n34\r\n" + std::string(500, 'x'));
    params par;
    par.npar = 4;
    // An empty name still gets its line; without it the count 4 would be read back as the name.
    writecoef("", par);
    EXPECT_EQ(scratchdir::read("orbilla.coe"),
              "\r\n4\r\n   0.000000000\r\n   0.000000000\r\n   0.000000000\r\n   0.000000000\r\n");
}

struct readcase {
    const char* why;
    std::string data;
    std::string infile;
    std::vector<real> par;  // par[1..4]
    int held;               // values the file held
};

// GoogleTest finds this through the namespace of its argument, so it must stand beside the struct;
// a failing case is then shown by its description and not as raw bytes.
void PrintTo(const readcase& c, std::ostream* os) { *os << c.why; }

class readcoeftest : public ::testing::TestWithParam<readcase> {};

TEST_P(readcoeftest, ReadsNameAndValues) {
    const readcase& c = GetParam();
    scratchdir dir;
    scratchdir::write("prova.coe", c.data);
    params par;
    coefread got = readcoef("prova.coe", par);
    EXPECT_EQ(got.held, c.held) << c.why;
    EXPECT_EQ(got.input, c.infile) << c.why;
    EXPECT_EQ(firstvalues(par, 4), c.par) << c.why;
}

// The count limits how many values are read, and the end of the file may cut that short. Text
// after a number and a blank is dropped: '1.5 distanza' gives 1.5, '7e1 y' gives 70. Empty lines
// are skipped before the count and the values, but the first line is the name even when it is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Files, readcoeftest,
    ::testing::Values(
        readcase{"as written",
                 "a.dat\r\n4\r\n  1.000000000\r\n  2.500000000\r\n -3.000000000\r\n  4.000000000\r\n",
                 "a.dat",
                 {1, 2.5L, -3, 4},
                 4},
        readcase{"fewer values than announced", "a.dat\r\n6\r\n1\r\n2\r\n", "a.dat", {1, 2, 0, 0}, 2},
        readcase{"fewer values announced than used", "a.dat\r\n2\r\n1\r\n2\r\n3\r\n4\r\n", "a.dat", {1, 2, 0, 0}, 2},
        readcase{"remarks after count and values",
                 "a.dat\r\n3 valori\r\n  1.5 distanza\r\n-2 x\r\n7e1 y\r\n",
                 "a.dat",
                 {1.5L, -2, 70, 0},
                 3},
        readcase{"empty first line", "\r\n1\r\n3\r\n", "", {3, 0, 0, 0}, 1},
        readcase{"name with blanks kept whole", " curve.dat \r\n1\r\n3\r\n", " curve.dat ", {3, 0, 0, 0}, 1},
        readcase{"negative count reads nothing", "a.dat\r\n-1\r\n5\r\n", "a.dat", {0, 0, 0, 0}, 0},
        readcase{"empty file", "", "", {0, 0, 0, 0}, 0},
        readcase{"blank lines before the numbers", "a.dat\r\n\r\n2\r\n\r\n\r\n8\r\n9\r\n", "a.dat", {8, 9, 0, 0}, 2},
        readcase{"LF alone", "a.dat\n2\n8\n9\n", "a.dat", {8, 9, 0, 0}, 2},
        readcase{"CR alone", "a.dat\r2\r8\r9\r", "a.dat", {8, 9, 0, 0}, 2}));

TEST(coeffile, HundredValuesFitMoreFault201) {
    scratchdir dir;
    std::string values;
    // 101 values serve both files: cento.coe announces 100, so its last value stays unread, while
    // troppi.coe really holds what it announces.
    for (int k = 1; k <= 101; ++k) values += std::to_string(k) + "\r\n";
    scratchdir::write("cento.coe", "a.dat\r\n100\r\n" + values);
    scratchdir::write("troppi.coe", "a.dat\r\n101\r\n" + values);
    params par;
    readcoef("cento.coe", par);
    EXPECT_EQ(par[100], 100.0L);

    params over;
    // faultof returns the fault thrown by the call, with code 0 if there is none, so a read that
    // wrongly succeeds fails on the code below.
    fault f = faultof([&] { readcoef("troppi.coe", over); });
    EXPECT_EQ(f.code, code_capacity);
    EXPECT_THAT(f.message, AllOf(HasSubstr("troppi.coe"), HasSubstr("100")));
}

struct badcase {
    const char* why;
    std::string data;
    int code;
    const char* text;
};

void PrintTo(const badcase& c, std::ostream* os) { *os << c.why; }

class readcoeffaulttest : public ::testing::TestWithParam<badcase> {};

TEST_P(readcoeffaulttest, Faults) {
    const badcase& c = GetParam();
    scratchdir dir;
    scratchdir::write("prova.coe", c.data);
    params par;
    fault f = faultof([&] { readcoef("prova.coe", par); });
    EXPECT_EQ(f.code, c.code) << c.why;
    EXPECT_THAT(f.message, AllOf(HasSubstr("prova.coe"), HasSubstr(c.text))) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Files, readcoeffaulttest,
                         ::testing::Values(badcase{"count is a word", "a.dat\r\nsei\r\n1\r\n", 106, "riga 2"},
                                           badcase{"count is not whole", "a.dat\r\n6.0\r\n1\r\n", 106, "riga 2"},
                                           badcase{"value with a comma", "a.dat\r\n2\r\n1\r\n2,5\r\n", 106, "riga 4"}));

TEST(coeffile, MissingFileFault2) {
    scratchdir dir;
    params par;
    fault f = faultof([&] { readcoef("mancante.coe", par); });
    EXPECT_EQ(f.code, code_nofile);
    EXPECT_THAT(f.message, HasSubstr("mancante.coe"));
}

}  // namespace
}  // namespace orbilla
