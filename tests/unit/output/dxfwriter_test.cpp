// The drawing's line forms: group codes in 3 characters, colours in 6,
// coordinates with 11 decimals in 16 (wider when they must be), CR LF.
#include <gtest/gtest.h>

#include <string>

#include "model/fault.hpp"
#include "output/dxfwriter.hpp"
#include "text/textout.hpp"
#include "unit/support/dxfread.hpp"
#include "unit/support/faultof.hpp"

namespace orbilla {
namespace {

using testing::faultof;
using testing::splitcrlf;

// Written out by hand from the drawing's line format.
TEST(dxfwriter, PointEntityLineByLine) {
    textout d = textout::memory("orbilla.dxf");
    // Both values are exact binary fractions, so the expected digits involve no rounding. The call
    // passes only x and y; the 30 group still has to appear, with a zero z.
    dxfpoint(d, "Scarto", 2, 12.5L, -3.25L);
    EXPECT_EQ(d.text(),
              "  0\r\nPOINT\r\n  8\r\nScarto\r\n 62\r\n     2\r\n"
              " 10\r\n  12.50000000000\r\n 20\r\n  -3.25000000000\r\n 30\r\n   0.00000000000\r\n");
}

TEST(dxfwriter, LineEntityPutsFirstPointIn10sAndSecondIn11s) {
    textout d = textout::memory("orbilla.dxf");
    // The four numbers are x and y of the first point, then x and y of the second. All differ, so
    // a swapped pair or swapped ends would change the text.
    dxfline(d, "cateti", 3, 1, 2, -4, 0.5L);
    EXPECT_EQ(d.text(),
              "  0\r\nLINE\r\n  8\r\ncateti\r\n 62\r\n     3\r\n"
              " 10\r\n   1.00000000000\r\n 20\r\n   2.00000000000\r\n 30\r\n   0.00000000000\r\n"
              " 11\r\n  -4.00000000000\r\n 21\r\n   0.50000000000\r\n 31\r\n   0.00000000000\r\n");
}

// With no entity between the two calls, the text is just the section's opening pairs followed by
// its closing pairs, each a group code line and then its value.
TEST(dxfwriter, FramingLines) {
    textout d = textout::memory("orbilla.dxf");
    dxfopen(d);
    dxfclose(d);
    EXPECT_EQ(splitcrlf(d.text()),
              (std::vector<std::string>{"  0", "SECTION", "  2", "ENTITIES", "  0", "ENDSEC", "  0", "EOF"}));
}

// The width follows from the digits: 9999.5 takes 4 + 1 + 11 = 16 characters and just fits, while
// 12345.5 takes 17 and lengthens the line. A value such as -4e-12 is under half a unit of the 11th
// decimal, so its digits are all zero but the minus sign stays.
struct coordcase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    const char* what;
    real value;
    const char* line;
};

// Each expected line counted out by hand: 11 decimals, right-aligned in 16,
// widened rather than cut.
const coordcase coordcases[] = {
    {"Zero", "zero", 0, "   0.00000000000"},
    {"Halves", "halves", 12.5L, "  12.50000000000"},
    {"Rounded", "rounded at the 11th decimal", 2.0L / 3, "   0.66666666667"},
    {"NegativeRounded", "negative rounded", -2.0L / 3, "  -0.66666666667"},
    {"NegativeZero", "negative that rounds to zero", -1e-13L, "  -0.00000000000"},
    {"NegativeZeroBelowHalfUnit", "negative just below half a unit", -4e-12L, "  -0.00000000000"},
    {"FourDigits", "four digits fill the field", 9999.5L, "9999.50000000000"},
    {"MinusThreeDigits", "minus and three digits fill the field", -999.25L, "-999.25000000000"},
    {"FiveDigitsWiden", "five digits widen the line", 12345.5L, "12345.50000000000"},
    {"MinusFourDigitsWiden", "minus and four digits widen the line", -1234.5L, "-1234.50000000000"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// coordcase; without it a failure would show the struct's raw bytes.
void PrintTo(const coordcase& c, std::ostream* os) { *os << c.name; }

class coordform : public ::testing::TestWithParam<coordcase> {};

TEST_P(coordform, XyLinesAndZeroZ) {
    const coordcase& c = GetParam();
    textout d = textout::memory("orbilla.dxf");
    // The second argument is added to the group codes: 0 gives 10, 20, 30 and 1 gives 11, 21, 31.
    dxfcoord(d, 0, c.value, c.value);
    dxfcoord(d, 1, c.value, c.value);
    EXPECT_EQ(splitcrlf(d.text()), (std::vector<std::string>{" 10", c.line, " 20", c.line, " 30", "   0.00000000000",
                                                             " 11", c.line, " 21", c.line, " 31", "   0.00000000000"}))
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(Values, coordform, ::testing::ValuesIn(coordcases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(dxfwriter, ColourLineIsSixCharactersForEveryColourUsed) {
    struct {
        int colour;
        const char* line;
    } cases[] = {{1, "     1"}, {2, "     2"}, {3, "     3"}, {7, "     7"}};
    for (const auto& c : cases) {
        textout d = textout::memory("orbilla.dxf");
        dxfpoint(d, "Minore_scarto", c.colour, 0, 0);
        std::vector<std::string> lines = splitcrlf(d.text());
        // Six code and value pairs make 12 lines: type, layer, colour, x, y, z. The assertion
        // stops the test before the indexing below could run past the end.
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[4], " 62");
        EXPECT_EQ(lines[5], c.line);
    }
}

TEST(dxfwriter, LayerNameWrittenUnchanged) {
    textout d = textout::memory("orbilla.dxf");
    // At 22 characters the name is longer than the 16 of a coordinate field, so padding or cutting
    // to such a width would show.
    dxfline(d, "Maggiore_scarto_doppio", 1, 0, 0, 0, 0);
    EXPECT_EQ(splitcrlf(d.text())[3], "Maggiore_scarto_doppio");
}

// A drawing that cannot be written ends the run at the first line.
TEST(dxfwriter, FailedWriteIsAFault) {
    textout d = textout::closed("orbilla.dxf");
    // Any nonzero code passes; the test does not fix which fault is raised.
    EXPECT_NE(faultof([&] { dxfpoint(d, "Scarto", 2, 1, 1); }).code, 0);
}

}  // namespace
}  // namespace orbilla
