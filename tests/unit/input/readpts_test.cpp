// The plain point-list reader: a count, then that many X Y pairs, one pair
// per line (the rest of each line dropped), missing numbers reading as 0.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/readpts.hpp"
#include "model/fault.hpp"
#include "unit/input/reading.hpp"
#include "unit/support/faultof.hpp"
#include "unit/support/scratchdir.hpp"

namespace orbilla {
namespace {

using ::testing::AllOf;
using testing::faultof;
using ::testing::HasSubstr;
using testing::points;
using testing::reading;
using testing::scratchdir;

// Writes small point lists to a scratch file, reads them with readpts and checks the one curve
// that results, the warning for a list that ends early, and the faults. A listcase gives the
// bytes, the expected points and the two numbers inside the warning; a badcase gives bytes that
// must fail and the line the message must name. Each test declares its scratchdir before it writes
// or reads, and starts from a reading that already holds other curves. The last tests cover the
// limit of 2000 pairs and a missing file.
struct listcase {
    const char* why;
    std::string data;
    points expected;
    // Announced and held points of a list that ends early, else none.
    std::string warning = "";
};

void PrintTo(const listcase& c, std::ostream* os) { *os << c.why; }

class readptstest : public ::testing::TestWithParam<listcase> {};

TEST_P(readptstest, ReadsOneCurve) {
    const listcase& c = GetParam();
    scratchdir dir;
    scratchdir::write("punti.dat", c.data);
    reading st;  // a list is always exactly one curve, whatever was there
    readpts(st.pts, "punti.dat", st.warnings);
    EXPECT_EQ(st.pts.ncurve(), 1);
    EXPECT_EQ(st.curve(1), c.expected) << c.why;
    // The case gives only the numbers, as in "1 su 3" for one whole pair out of three announced;
    // the sentence around them is added here. An empty warning means that the text must be empty
    // too.
    std::string want = c.warning.empty() ? ""
                                         : "Avviso: il file 'punti.dat' contiene meno punti di quanti ne annuncia (" +
                                               c.warning + "): le coordinate mancanti valgono 0\r\n";
    EXPECT_EQ(st.warnings.text(), want) << c.why;
}

// Numbers are taken across line ends, and the rest of a line is dropped only after a Y: "1", "2",
// "3 4" gives (1, 2) and (3, 4), while "1 2 5 6" gives (1, 2) alone. With 3 announced and the file
// ending after "1 2" and "3", the curve is (1, 2), (3, 0), (0, 0). A count of 0, a negative one or
// an empty file gives a curve without points and no warning. The Ctrl-Z literal is split in two
// because "\x1a3" would read the 3 as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Lists, readptstest,
    ::testing::Values(
        listcase{"CR LF", "3\r\n1 2\r\n3.5 -4\r\n-0.25 6\r\n", {{1, 2}, {3.5L, -4}, {-0.25L, 6}}},
        listcase{"LF alone", "3\n1 2\n3.5 -4\n-0.25 6\n", {{1, 2}, {3.5L, -4}, {-0.25L, 6}}},
        listcase{"CR alone", "3\r1 2\r3.5 -4\r-0.25 6\r", {{1, 2}, {3.5L, -4}, {-0.25L, 6}}},
        listcase{"remark after the count", "2 punti del bordo\r\n1 2\r\n3 4\r\n", {{1, 2}, {3, 4}}},
        listcase{"pair split over two lines", "2\r\n1\r\n2\r\n3 4\r\n", {{1, 2}, {3, 4}}},
        listcase{"two pairs on a line give the first", "2\r\n1 2 5 6\r\n3 4\r\n", {{1, 2}, {3, 4}}},
        listcase{"third column dropped", "2\r\n1 2 9.5\r\n3\t4\tquota\r\n", {{1, 2}, {3, 4}}},
        listcase{"exponents", "2\r\n1.5E+02 -2e-1\r\n.5 5.\r\n", {{150, -0.2L}, {0.5L, 5}}},
        listcase{"blank lines and leading blanks", "\r\n  2\r\n\r\n  1 2\r\n\r\n\t3 4\r\n", {{1, 2}, {3, 4}}},
        listcase{"nothing after the last pair is read", "1\r\n1 2\r\nnon un numero\r\n", {{1, 2}}},
        listcase{"count 0", "0\r\n1 2\r\n", {}}, listcase{"negative count", "-3\r\n1 2\r\n", {}},
        listcase{"empty file", "", {}},
        // A pair with its X alone is not held.
        listcase{"file ends before the pairs: zeros", "3\r\n1 2\r\n3", {{1, 2}, {3, 0}, {0, 0}}, "1 su 3"},
        listcase{"file ends after an X", "2\r\n1 2\r\n3 ", {{1, 2}, {3, 0}}, "1 su 2"},
        listcase{"file ends after the count", "2 punti\r\n", {{0, 0}, {0, 0}}, "0 su 2"},
        listcase{"last Y without a line end is held", "2\r\n1 2\r\n3 4", {{1, 2}, {3, 4}}},
        listcase{"Ctrl-Z ends the file",
                 "2\r\n1 2\r\n\x1a"
                 "3 4\r\n",
                 {{1, 2}, {0, 0}},
                 "1 su 2"}));

struct badcase {
    const char* why;
    std::string data;
    // Text such as "riga 3": the line where the bad number stands, counted from 1, the count's own
    // line included.
    const char* line;
};

void PrintTo(const badcase& c, std::ostream* os) { *os << c.why; }

class readptsfaulttest : public ::testing::TestWithParam<badcase> {};

TEST_P(readptsfaulttest, NumberThatDoesNotParse106) {
    const badcase& c = GetParam();
    scratchdir dir;
    scratchdir::write("punti.dat", c.data);
    reading st;
    fault f = faultof([&] { readpts(st.pts, "punti.dat", st.warnings); });
    EXPECT_EQ(f.code, 106) << c.why;
    EXPECT_THAT(f.message, AllOf(HasSubstr("punti.dat"), HasSubstr(c.line))) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Lists, readptsfaulttest,
                         ::testing::Values(badcase{"first line begins with a word", "punti 3\r\n1 2\r\n", "riga 1"},
                                           badcase{"count with a point", "2.0\r\n1 2\r\n3 4\r\n", "riga 1"},
                                           badcase{"comma-separated pair", "2\r\n1 2\r\n1,5,2\r\n", "riga 3"},
                                           badcase{"decimal comma", "1\r\n12,5 3\r\n", "riga 2"},
                                           badcase{"LF-only file, fault on line 3", "2\n1 2\n3 y\n", "riga 3"}));

TEST(readpts, MoreThan2000PairsFault201) {
    scratchdir dir;
    std::string body;
    // Both files share these 2001 pairs, and only the announced count differs. With 2000 the last
    // pair is left unread; with 2001 the same bytes go over the limit.
    for (int i = 1; i <= 2001; ++i) body += std::to_string(i) + " 1\r\n";
    scratchdir::write("ok.dat", "2000\r\n" + body);
    scratchdir::write("troppi.dat", "2001\r\n" + body);
    reading st;
    readpts(st.pts, "ok.dat", st.warnings);
    EXPECT_EQ(st.pts.npt(1), 2000);
    // Each X is the number of its pair, so this value shows that the 2000th pair reached the
    // 2000th place.
    EXPECT_EQ(st.pts.x(1, 2000), 2000.0L);
    fault f = faultof([&] { readpts(st.pts, "troppi.dat", st.warnings); });
    EXPECT_EQ(f.code, 201);
    EXPECT_THAT(f.message, HasSubstr("2000"));
}

TEST(readpts, MissingFileFault2) {
    scratchdir dir;
    reading st;
    // No file is written first, so opening it must fail; the message has to carry the name that
    // was asked for.
    fault f = faultof([&] { readpts(st.pts, "mancante.dat", st.warnings); });
    EXPECT_EQ(f.code, 2);
    EXPECT_THAT(f.message, HasSubstr("mancante.dat"));
}

}  // namespace
}  // namespace orbilla
