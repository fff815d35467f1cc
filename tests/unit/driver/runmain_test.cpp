// The run as a whole: every exception ends in the fatal-error exit with its
// code, and a run that ends normally leaves every file closed and whole.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "driver/fatalexit.hpp"
#include "driver/runmain.hpp"
#include "unit/support/scratchdir.hpp"

namespace orbilla::testing {
namespace {

// Builds a state that runs without a terminal: `answers` stands in for the keyboard, and console
// and warnings are captured in memory for comparison. The tables are allocated here so that a test
// can tell whether a run released them; the report and the drawing are not set up.
runstate console(const std::string& answers) {
    runstate st;
    st.pts.allocate();
    st.keys = textin::fromstring("ingresso standard", answers);
    st.con = textout::memory("uscita standard");
    st.warnings = textout::memory("errore standard");
    return st;
}

// A fault passes through with its own code and text, exhausted memory becomes 203, and the other
// standard exceptions become 210 with a fixed message, so the "vector" of the length error must
// not show up.
TEST(Guarded, EveryExceptionEndsInTheFatalErrorExit) {
    const struct {
        const char* what;
        std::function<void()> steps;
        int code;
        std::string line;  // on standard error
    } cases[] = {
        {"no fault", [] {}, 0, ""},
        {"a fault keeps its code and message", [] { raise(205, "errore aritmetico (overflow) nel disegno"); }, 205,
         "Errore 205: errore aritmetico (overflow) nel disegno\r\n"},
        {"exhausted memory", [] { throw std::bad_alloc(); }, 203, "Errore 203: memoria esaurita\r\n"},
        {"threads that cannot be started",
         [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }, 210,
         "Errore 210: errore interno imprevisto: il programma non puo' proseguire\r\n"},
        {"any other exception of the standard library", [] { throw std::length_error("vector"); }, 210,
         "Errore 210: errore interno imprevisto: il programma non puo' proseguire\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The state is new for each case, since a fatal exit releases its tables. The single empty
        // line answers the prompt to press RETURN.
        runstate st = console("\r\n");
        ::testing::internal::CaptureStderr();
        // The error line is expected on the real standard error of the process, not in
        // `st.warnings`, hence the capture around this call.
        int code = guarded(st, c.steps);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(err, c.line);
        EXPECT_EQ(st.con.text(), c.code == 0 ? ""
                                             : "ERRORE NON RECUPERABILE. TERMINO IL PROGRAMMA.\r\n"
                                               "Per uscire dal programma premere RETURN\r\n");
        // The fatal-error exit releases the tables; a normal end leaves
        // that to the steps.
        EXPECT_EQ(st.pts.allocated(), c.code == 0);
    }
}

// Five points of the ellipse with semi-axes 10 and 5 about the origin.
TEST(Runmain, ANormalEndClosesEveryFileAndReleasesTheTables) {
    scratchdir dir;
    // The count comes first, then one point a line. The fifth lies at 45 degrees: 10 cos 45 =
    // 7.0710678 and 5 sin 45 = 3.5355339.
    scratchdir::write("punti.dat", "5\r\n10 0\r\n0 5\r\n-10 0\r\n0 -5\r\n7.0710678 3.5355339\r\n");
    runstate st = console("punti.dat\r\n0\r\n0\r\n0\r\n8\r\n10\r\n");
    // Undoes the allocation made by `console`, so that the run starts without tables.
    st.pts.release();
    EXPECT_EQ(runmain(st), 0);
    EXPECT_FALSE(st.report.isopen());
    EXPECT_FALSE(st.drawing.isopen());
    EXPECT_FALSE(st.pts.allocated());
    EXPECT_EQ(st.warnings.text(), "");
    // Checking the last bytes shows that the drawing was written out to its end; a file cut short
    // would fail here.
    EXPECT_TRUE(scratchdir::read("orbilla.dxf").ends_with("  0\r\nENDSEC\r\n  0\r\nEOF\r\n"));
    const std::string report = scratchdir::read("orbilla.txt");
    EXPECT_NE(report.find("\r\nValori finali parametri ellissi interpolanti\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\nSQM curva "), std::string::npos);
    EXPECT_TRUE(report.ends_with("\r\n\r\n"));
    EXPECT_TRUE(scratchdir::read("orbilla.coe").starts_with("punti.dat\r\n5\r\n"));
}

}  // namespace
}  // namespace orbilla::testing
