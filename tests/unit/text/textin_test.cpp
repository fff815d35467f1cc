// The reader under every input: numbers, whole numbers, line ends, Ctrl-Z,
// end of input, and the fault a bad token gives (code and message).
#include <functional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/fault.hpp"
#include "text/textin.hpp"
#include "unit/support/faultof.hpp"

namespace orbilla {
namespace {

using ::testing::AllOf;
using testing::faultof;
using ::testing::HasSubstr;

// The expected value is compared with ==, without a tolerance, so it has to carry the L suffix:
// 0.1 as a plain double would differ from 0.1L.
struct realparse {
    const char* token;
    real expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// realparse; without it a failure would show the struct's raw bytes.
void PrintTo(const realparse& c, std::ostream* os) { *os << c.token; }

class readrealtest : public ::testing::TestWithParam<realparse> {};

TEST_P(readrealtest, ParsesTheToken) {
    const realparse& c = GetParam();
    // The CR LF puts a separator behind the token, so these cases do not depend on how a number at
    // the end of the input is handled; EndOfInputReadsZeroWithoutFault has that one.
    textin in = textin::fromstring("valori.dat", std::string(c.token) + "\r\n");
    EXPECT_EQ(in.readreal(), c.expected) << c.token;
}

INSTANTIATE_TEST_SUITE_P(Forms, readrealtest,
                         ::testing::Values(realparse{".5", 0.5L}, realparse{"5.", 5.0L}, realparse{"1e2", 100.0L},
                                           realparse{"-7", -7.0L}, realparse{"1.5E+02", 150.0L},
                                           realparse{"+3.25", 3.25L}, realparse{"-.5e-1", -0.05L},
                                           realparse{"12.5", 12.5L}, realparse{"007", 7.0L},
                                           // Nearest extended real, not a double rounded twice.
                                           realparse{"0.1", 0.1L},
                                           // Below the smallest subnormal: it is in range, it reads as 0.
                                           realparse{"1e-5000", 0.0L}));

// Every bad token stands on line 2 after a good number, so the message must
// name the file and the line where the token begins.
class badtokentest : public ::testing::TestWithParam<const char*> {};

TEST_P(badtokentest, RealFaults106WithFileAndLine) {
    std::string token = GetParam();
    textin in = textin::fromstring("punti.dat", "1.0\r\n" + token + " 2\r\n");
    EXPECT_EQ(in.readreal(), 1.0L);
    fault f = faultof([&] { in.readreal(); });
    EXPECT_EQ(f.code, 106) << "'" << token << "'";
    EXPECT_THAT(f.message, AllOf(HasSubstr("punti.dat"), HasSubstr("riga 2")));
}

// The C library's strtold takes "0x10", "inf" and "nan", so these cases hold the reader to plain
// decimal forms. "1e5000" is beyond the largest extended real and faults, while "1e-5000" in the
// suite above quietly becomes 0. In "5\xc8" the high byte is no separator, so it belongs to the
// token and spoils it.
INSTANTIATE_TEST_SUITE_P(Tokens, badtokentest,
                         ::testing::Values("12,5", "1,2", "abc", "--1", "1e", "1e+", "e5", ".", "+", "-", "1.2.3",
                                           "1e5000", "-1e5000", "0x10", "inf", "nan", "5\xc8", "\xe2\x82\xac"));

struct intparse {
    // When `ok` is false the token must fault, and `expected` is not looked at.
    const char* token;
    bool ok;
    int expected;
};

void PrintTo(const intparse& c, std::ostream* os) { *os << c.token; }

class readinttest : public ::testing::TestWithParam<intparse> {};

TEST_P(readinttest, AcceptsSignedDecimalDigitsIn32Bits) {
    const intparse& c = GetParam();
    // The word after the blank must not disturb the number: reading stops at the separator, and
    // what follows stays unread.
    textin in = textin::fromstring("conta.dat", std::string(c.token) + " resto\r\n");
    if (c.ok) {
        EXPECT_EQ(in.readint(), c.expected);
        return;
    }
    fault f = faultof([&] { in.readint(); });
    EXPECT_EQ(f.code, 106) << "'" << c.token << "'";
    EXPECT_THAT(f.message, AllOf(HasSubstr("conta.dat"), HasSubstr("riga 1")));
}

// The limits are tried on both sides: 2147483647 passes and 2147483648 faults. The twenty nines
// exceed 64 bits as well, so a wider accumulator alone would not catch them. "2.5" and "1e2" must
// fault as a whole instead of giving 2 or 1 and leaving the rest. The lowest int is written as
// -2147483647 - 1 because the literal 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(Tokens, readinttest,
                         ::testing::Values(intparse{"25", true, 25}, intparse{"-3", true, -3}, intparse{"+4", true, 4},
                                           intparse{"0", true, 0}, intparse{"2147483647", true, 2147483647},
                                           intparse{"-2147483648", true, -2147483647 - 1},
                                           intparse{"2147483648", false, 0}, intparse{"-2147483649", false, 0},
                                           intparse{"99999999999999999999", false, 0}, intparse{"2.5", false, 0},
                                           intparse{"1e2", false, 0}, intparse{"venti", false, 0},
                                           intparse{"+", false, 0}));

TEST(textin, EndOfInputReadsZeroWithoutFault) {
    textin empty = textin::fromstring("vuoto.dat", "");
    EXPECT_EQ(empty.readreal(), 0.0L);
    EXPECT_EQ(empty.readint(), 0);
    EXPECT_TRUE(empty.atend());

    // Here the input is not empty but holds nothing except separators and line ends; the search
    // for a number runs through them to the end and gives 0 as well.
    textin blanks = textin::fromstring("bianchi.dat", " \t\r\n\r\n  \n");
    EXPECT_EQ(blanks.readreal(), 0.0L);

    // No line end follows the 5, so the end of the input itself has to finish the number. The two
    // reads after it show that the 0 at the end can be had repeatedly.
    textin used = textin::fromstring("due.dat", "4 5");
    EXPECT_EQ(used.readint(), 4);
    EXPECT_EQ(used.readreal(), 5.0L);
    EXPECT_EQ(used.readreal(), 0.0L);
    EXPECT_EQ(used.readreal(), 0.0L);
    used.skipline();  // nothing left: no fault, no wait
    EXPECT_EQ(used.readline(), "");
}

// The data starts with a NUL, so the string is built with its length, 5; without it the
// constructor would stop at the first byte and give an empty string.
TEST(textin, SeparatorsAreControlBytesBlankAndDel) {
    // NUL, SOH, DEL, tab, form feed all separate; the token after them is 5.
    std::string data("\x00\x01\x7f\t\f", 5);
    // The literal is split because a hex escape takes in the hex digits that follow it: "\x7f6"
    // would be one escape instead of DEL and a 6.
    data +=
        "5\x7f"
        "6";
    textin in = textin::fromstring("ctrl.dat", data);
    EXPECT_EQ(in.readreal(), 5.0L);
    EXPECT_EQ(in.readreal(), 6.0L);
}

struct lineends {
    const char* why;
    std::string data;
    std::vector<std::string> lines;
};

void PrintTo(const lineends& c, std::ostream* os) { *os << c.why; }

class readlinetest : public ::testing::TestWithParam<lineends> {};

TEST_P(readlinetest, SplitsLines) {
    const lineends& c = GetParam();
    textin in = textin::fromstring("righe.txt", c.data);
    // The loop runs until atend(), so the number of lines is checked too: a line end at the very
    // end of the data must not produce one more empty line.
    std::vector<std::string> got;
    while (!in.atend()) got.push_back(in.readline());
    EXPECT_EQ(got, c.lines) << c.why;
}

// A CR and an LF form one line end only when the LF comes directly after the CR. In "uno\r\r\ndue"
// the first CR ends "uno" and the CR LF pair ends an empty line, giving three lines; in
// "uno\n\rdue" the LF and the CR each end a line, with the same result.
INSTANTIATE_TEST_SUITE_P(
    Ends, readlinetest,
    ::testing::Values(lineends{"CR LF", "uno\r\ndue\r\n", {"uno", "due"}},
                      lineends{"CR alone", "uno\rdue\r", {"uno", "due"}},
                      lineends{"LF alone", "uno\ndue\n", {"uno", "due"}},
                      lineends{"no end on the last line", "uno\r\ndue", {"uno", "due"}},
                      lineends{"LF after CR LF is an empty line", "uno\r\n\ndue", {"uno", "", "due"}},
                      lineends{"CR after LF is an empty line", "uno\n\rdue", {"uno", "", "due"}},
                      lineends{"CR CR LF is an empty line", "uno\r\r\ndue", {"uno", "", "due"}},
                      lineends{"blanks and tabs kept", "  a b \t\r\n\t", {"  a b \t", "\t"}},
                      lineends{"Ctrl-Z ends the input", "uno\r\ndue\x1a\r\ntre\r\n", {"uno", "due"}},
                      lineends{"Ctrl-Z at the start",
                               "\x1a"
                               "uno\r\n",
                               {}},
                      lineends{"bytes from 128 up are text", "caff\xe8\r\n", {"caff\xe8"}}));

TEST(textin, CtrlZEndsANumberAndEverythingAfterIt) {
    // The literal is split after \x1a so that the 7 is not taken as a further hex digit of the
    // escape.
    textin in = textin::fromstring("z.dat",
                                   "5\x1a"
                                   "7\r\n8\r\n");
    EXPECT_EQ(in.readreal(), 5.0L);
    EXPECT_EQ(in.readreal(), 0.0L);
    EXPECT_TRUE(in.atend());
}

TEST(textin, SkiplineDropsTheRestUpToAndWithTheLineEnd) {
    textin in = textin::fromstring("resto.dat", "1 e un commento, 2,5\r\n2 x\r3 y\n4");
    std::vector<real> got;
    for (int i = 0; i < 4; ++i) {
        // The read stops behind the number, so the comment is dropped as text and its "2,5" is
        // never parsed, which would fault. The last round has no line end to find and must still
        // pass.
        got.push_back(in.readreal());
        in.skipline();
    }
    EXPECT_EQ(got, (std::vector<real>{1, 2, 3, 4}));
    EXPECT_TRUE(in.atend());
}

TEST(textin, NumbersSkipEmptyLinesOfEveryKind) {
    textin in = textin::fromstring("vuote.dat", "\r\n\n\r\r\n  7\r\n");
    EXPECT_EQ(in.readreal(), 7.0L);
}

// The line in a fault message counts every kind of line end once, also
// those skipped before a number.
TEST(textin, LineNumberCountsEachKindOfLineEnd) {
    textin in = textin::fromstring("conto.dat", "1\r\n2\r3\n\r\n\n\r x");
    for (int i = 0; i < 3; ++i) in.readreal();
    fault f = faultof([&] { in.readreal(); });
    EXPECT_EQ(f.code, 106);
    EXPECT_THAT(f.message, HasSubstr("riga 7"));
}

TEST(textin, ReadlineAdvancesTheLineCount) {
    textin in = textin::fromstring("n.txt", "a\r\nb\rc\nd");
    // The count goes up when a line's end is consumed, so after three reads it is 4, the line of
    // the still unread "d".
    EXPECT_EQ(in.line(), 1);
    in.readline();
    EXPECT_EQ(in.line(), 2);
    in.readline();
    EXPECT_EQ(in.line(), 3);
    in.readline();
    EXPECT_EQ(in.line(), 4);
}

// The console is read as its bytes come; here standard input is a pipe
// holding the answers, as when they are piped from a file.
TEST(textin, ConsoleReadsPipedAnswers) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string answers = "nome file.dat \r\n\r\n12.5 parola\r\n12,5\r\n";
    ASSERT_EQ(write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    // As long as this process held a write end, the reader would wait for more bytes at the end of
    // the answers instead of seeing the end of the input.
    close(fds[1]);
    int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    close(fds[0]);

    textin keys = textin::console();
    std::string name = keys.readline();
    real first = keys.readreal();
    keys.skipline();
    fault f = faultof([&] { keys.readreal(); });
    bool atend = (keys.skipline(), keys.atend());

    // Standard input is put back before the checks, so that later tests in the same process do not
    // read from the drained pipe.
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_EQ(name, "nome file.dat ");
    EXPECT_EQ(first, 12.5L);
    EXPECT_EQ(f.code, 106);
    EXPECT_THAT(f.message, AllOf(HasSubstr("ingresso standard"), HasSubstr("riga 4")));
    EXPECT_TRUE(atend);
}

// What the console gives for `answers` piped to it, through `read`.
fault readconsole(const std::string& answers, const std::function<void(textin&)>& read) {
    int fds[2];
    // ASSERT macros need a function returning void, so a failed setup is reported as code -1,
    // which matches no expected code and fails the caller's check.
    if (pipe(fds) != 0) return fault{-1, "pipe"};
    std::string::size_type done = 0;
    // write may take fewer bytes than offered, so it is repeated from where it stopped. Nothing
    // reads yet, so answers larger than the pipe's buffer would block here for ever; the longest
    // case has 20000 bytes.
    while (done < answers.size()) {
        ssize_t n = write(fds[1], answers.data() + done, answers.size() - done);
        if (n <= 0) return fault{-1, "write"};
        done += static_cast<std::string::size_type>(n);
    }
    close(fds[1]);
    int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    // The reader is made inside the call, so a fault from console() would be caught too, and it is
    // gone before standard input is put back. When nothing faults, the result has code 0 and an
    // empty message.
    fault f = faultof([&] {
        textin keys = textin::console();
        read(keys);
    });
    dup2(saved, STDIN_FILENO);
    close(saved);
    return f;
}

struct longlinecase {
    const char* why;
    std::string answers;
    bool name;  // read as the file name, else as a number
    // 0 stands for a line that is accepted.
    int code;
};

void PrintTo(const longlinecase& c, std::ostream* os) { *os << c.why; }

class longlinetest : public ::testing::TestWithParam<longlinecase> {};

// No answer is longer than the longest path: a longer console line is
// refused at its 4097th byte, whatever the bytes are, separators included.
TEST_P(longlinetest, ConsoleLineIsBoundedByTheLongestAnswer) {
    const longlinecase& c = GetParam();
    fault f = readconsole(c.answers, [&c](textin& keys) {
        if (c.name) {
            keys.readline();
        } else {
            keys.readreal();
            // In "12 " followed by 4100 bytes the number is complete long before the limit;
            // dropping the rest of the line makes sure the reader gets to the 4097th byte.
            keys.skipline();
        }
    });
    std::string refused =
        "riga di oltre 4096 byte in ingresso standard, piu' lunga di qualunque risposta (un nome di file, un numero)";
    EXPECT_EQ(f.code, c.code) << f.message;
    EXPECT_EQ(f.message, c.code == 0 ? "" : refused);
}

// The line end does not count: 4096 bytes and a CR LF pass. The count starts anew on each line:
// 4000 NULs, a CR and 4000 NULs with "12" pass, although they exceed 8000 bytes together.
INSTANTIATE_TEST_SUITE_P(
    Lines, longlinetest,
    ::testing::Values(
        longlinecase{"a name of 4096 bytes", std::string(4096, 'x') + "\r\n", true, 0},
        longlinecase{"a name of 4097 bytes", std::string(4097, 'x') + "\r\n", true, 201},
        longlinecase{"a name without end", std::string(20000, 'x'), true, 201},
        longlinecase{"two lines of 4096 bytes", std::string(4096, 'x') + "\n" + std::string(4096, 'y'), true, 0},
        longlinecase{"NULs before a number", std::string(4097, '\0') + "12\r\n", false, 201},
        longlinecase{"NULs on separate lines", std::string(4000, '\0') + "\r" + std::string(4000, '\0') + "12\r\n",
                     false, 0},
        longlinecase{"a number followed by 4100 bytes", "12 " + std::string(4100, 'z') + "\r\n", false, 201}));

}  // namespace
}  // namespace orbilla
