// The run up to the fit with the console replaced by strings: the choice
// of reader by the last character, the answers, the coefficient-file path,
// the run without points, and the fatal-error exit.
#include <filesystem>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/fatalexit.hpp"
#include "driver/readinput.hpp"
#include "driver/runmain.hpp"
#include "unit/support/faultof.hpp"
#include "unit/support/scratchdir.hpp"

namespace orbilla {
namespace {

using ::testing::AllOf;
using testing::faultof;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::scratchdir;

// What the console shows up to the first answer. The last prompt has no line end, and answers do
// not appear in the captured text, so the next prompt follows it directly.
const char* const greeting =
    "Programma per l'interpolazione di una o piu' ellissi\r\n"
    "Adattamento di ellissi concentriche e confocali a curve digitalizzate\r\n"
    "\r\n"
    "Immetti nome file ingresso (spline DXF) ";

// Read as a DXF it is one curve of two vertices; read as a point list its
// first token, 0, is the count: one curve without points.
const char* const dxfbytes =
    "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nPOLYLINE\r\n"
    "  0\r\nVERTEX\r\n 10\r\n1.0\r\n 20\r\n2.0\r\n"
    "  0\r\nVERTEX\r\n 10\r\n3.0\r\n 20\r\n4.0\r\n"
    "  0\r\nSEQEND\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";

// Replaces keyboard and screen by strings. `answers` holds the input lines as typed, the file name
// first; after the last one the input is at its end. st.warnings is left alone, so a test that
// checks warnings must replace it itself.
void console(runstate& st, const std::string& answers) {
    st.keys = textin::fromstring("ingresso standard", answers);
    st.con = textout::memory("uscita standard");
}

struct choice {
    const char* name;
    int points;  // 2: read as a DXF, 0: read as a point list
};

void PrintTo(const choice& c, std::ostream* os) { *os << "'" << c.name << "'"; }

class choicetest : public ::testing::TestWithParam<choice> {};

// The same bytes are stored under each name, so a different number of points can only come from
// the name.
TEST_P(choicetest, LastCharacterAlonePicksTheReader) {
    const choice& c = GetParam();
    scratchdir dir;
    scratchdir::write(c.name, dxfbytes);
    runstate st;
    st.pts.allocate();
    st.infile = c.name;
    EXPECT_FALSE(readinput(st).coefloaded);
    ASSERT_EQ(st.pts.ncurve(), 1);
    EXPECT_EQ(st.pts.npt(1), c.points) << "'" << c.name << "'";
}

// Of these names, those ending in a small t go to the point list reader: curva.t and curva.dxt do,
// curva.TXT does not. In 'curva.dat ' the last character is the blank, so it is read as a DXF,
// like the name without an extension.
INSTANTIATE_TEST_SUITE_P(Names, choicetest,
                         ::testing::Values(choice{"curva.dat", 0}, choice{"curva.txt", 0}, choice{"curva.t", 0},
                                           choice{"curva.dxt", 0}, choice{"curva.dxf", 2}, choice{"curva.DXF", 2},
                                           choice{"curva.TXT", 2}, choice{"curva.DAT", 2}, choice{"curva.COE", 2},
                                           choice{"curva.dat ", 2}, choice{"curva", 2}, choice{"t.dxf", 2}));

TEST(dialogue, EmptyNameGoesToTheDxfReaderAndFails2) {
    scratchdir dir;
    runstate st;
    // An empty line is taken as the file name and not skipped, unlike an empty line at a number
    // prompt.
    console(st, "\r\n");
    fault f = faultof([&] { runstart(st); });
    EXPECT_EQ(f.code, code_nofile);
    // The report is created only after the input has been read, so a name that cannot be opened
    // leaves none behind.
    EXPECT_FALSE(std::filesystem::exists("orbilla.txt"));
}

TEST(dialogue, AnswersSkipEmptyLinesAndDropTheRestOfTheirLine) {
    scratchdir dir;
    scratchdir::write("punti.dat", "1\r\n5 6\r\n");
    runstate st;
    // A reply is the first word of the next line that is not empty: the two empty lines are passed
    // over, 'centro X' and the tab after 86 are dropped, 1e1 reads as 10 and .5 as 0.5.
    console(st, "punti.dat\r\n\r\n\r\n118 centro X\r\n  86\t\r\n1e1\r\n.5\r\n-7\r\n");
    runstart(st);
    EXPECT_EQ(st.con.text(), std::string(greeting) +
                                 "Coordinata approssimata X centro   "
                                 "Coordinata approssimata Y centro   "
                                 "Rotazione approssimata in gradi    "
                                 "Distanza approssimata centro fuoco "
                                 "Semiasse maggiore approssimato  1 ");
    // The questions do not follow the order of the parameters: the centre goes to par[2] and
    // par[3], the rotation to par[4], the focus distance, asked fourth, to par[1], and the
    // semi-axis of curve 1 to par[5].
    EXPECT_EQ(st.par[2], 118.0L);
    EXPECT_EQ(st.par[3], 86.0L);
    EXPECT_EQ(st.par[4], 10.0L);
    EXPECT_EQ(st.par[1], 0.5L);
    EXPECT_EQ(st.par[5], -7.0L);
    EXPECT_EQ(st.pts.ntot(), 1);
    EXPECT_EQ(st.par.npar, 5);
}

// Answers that run out read as 0: the run goes on, it does not wait.
TEST(dialogue, ExhaustedConsoleGivesZeros) {
    scratchdir dir;
    scratchdir::write("punti.dat", "1\r\n5 6\r\n");
    runstate st;
    console(st, "punti.dat\r\n3\r\n");
    // An old value, so that the 0 expected below proves the missing answer was stored as 0 and the
    // slot not just left as it was.
    st.par[4] = 77;
    runstart(st);
    EXPECT_EQ(st.par[2], 3.0L);
    EXPECT_EQ(st.par[3], 0.0L);
    EXPECT_EQ(st.par[4], 0.0L);
    EXPECT_EQ(st.par[5], 0.0L);
}

TEST(dialogue, ReplyWithADecimalCommaFaults106) {
    scratchdir dir;
    scratchdir::write("punti.dat", "1\r\n5 6\r\n");
    runstate st;
    console(st, "punti.dat\r\n12,5\r\n");
    fault f = faultof([&] { runstart(st); });
    EXPECT_EQ(f.code, 106);
    EXPECT_THAT(f.message, AllOf(HasSubstr("12,5"), HasSubstr("ingresso standard"), HasSubstr("riga 2")));
}

// A curve without points still has its echo lines and its prompt.
TEST(dialogue, EmptyCurveKeepsItsEchoAndItsPrompt) {
    scratchdir dir;
    scratchdir::write("due.dxf",
                      "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nPOLYLINE\r\n  0\r\nSEQEND\r\n"
                      "  0\r\nPOLYLINE\r\n  0\r\nVERTEX\r\n 10\r\n-3.5\r\n 20\r\n12\r\n  0\r\nSEQEND\r\n");
    runstate st;
    // Six answers for two curves: curve 1 has no vertex but is still asked for its semi-axis, so 5
    // goes to par[5] and 6 to par[6]. If its prompt were left out, curve 2 would get the 5.
    console(st, "due.dxf\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    runstart(st);
    EXPECT_THAT(st.con.text(), HasSubstr("Semiasse maggiore approssimato  1 Semiasse maggiore approssimato  2 "));
    EXPECT_EQ(st.par[5], 5.0L);
    EXPECT_EQ(st.par[6], 6.0L);
    st.report.close();
    EXPECT_EQ(scratchdir::read("orbilla.txt"),
              "Programma per l'interpolazione di una o piu' ellissi\r\n"
              "Adattamento di ellissi concentriche e confocali a curve digitalizzate\r\n"
              "\r\n"
              "File ingresso due.dxf\r\n"
              "\r\n"
              "Numero punti letti curva  1 0\r\n"
              "Numero punti letti curva  2 1\r\n"
              "\r\n"
              "Curva  1\r\n"
              "\r\n"
              "Curva  2\r\n"
              "   1  X      -3.5000  Y      12.0000\r\n"
              "\r\n"
              "\r\n"
              "Coordinata approssimata X centro        1.00000\r\n"
              "Coordinata approssimata Y centro        2.00000\r\n"
              "Rotazione approssimata in gradi         3.00000\r\n"
              "Distanza approssimata centro fuoco      4.00000\r\n"
              "Semiasse maggiore approssimato  1      5.00000\r\n"
              "Semiasse maggiore approssimato  2      6.00000\r\n"
              "\r\n");
}

struct nopoints {
    const char* why;
    const char* name;
    const char* data;
    // Text the message must hold besides the file name. For a drawing with LWPOLYLINE only it
    // names that entity, so the user learns why no points were found.
    const char* hint;
};

void PrintTo(const nopoints& c, std::ostream* os) { *os << c.why; }

class nopointstest : public ::testing::TestWithParam<nopoints> {};

// No point: the run ends with 207 right after the echo, before any prompt;
// the report holds the header and the echo.
TEST_P(nopointstest, Fault207BeforeAnyPrompt) {
    const nopoints& c = GetParam();
    scratchdir dir;
    scratchdir::write(c.name, c.data);
    runstate st;
    // The two answers after the name are there for prompts that must not come: a wrong prompt
    // would find input and show in the console text.
    console(st, std::string(c.name) + "\r\n1\r\n2\r\n");
    fault f = faultof([&] { runstart(st); });
    EXPECT_EQ(f.code, 207) << c.why;
    EXPECT_THAT(f.message, AllOf(HasSubstr(c.name), HasSubstr(c.hint)));
    EXPECT_EQ(st.con.text(), greeting);
    st.report.close();
    EXPECT_THAT(scratchdir::read("orbilla.txt"), HasSubstr(std::string("File ingresso ") + c.name + "\r\n"));
}

// In vuoto.dat the count 0 decides, and the point line after it adds nothing. vuoto.dxf stops
// without ENDSEC and EOF, yet the fault is about the points and not about the early end.
INSTANTIATE_TEST_SUITE_P(
    Inputs, nopointstest,
    ::testing::Values(
        nopoints{"list with count 0", "vuoto.dat", "0\r\n1 2\r\n", "nessun punto"},
        nopoints{"drawing without polylines", "vuoto.dxf", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n", "nessun punto"},
        nopoints{"drawing with LWPOLYLINE only", "lw.dxf",
                 "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLWPOLYLINE\r\n 10\r\n1\r\n 20\r\n2\r\n", "LWPOLYLINE"}));

TEST(dialogue, NoPointsEndsTheRunWithExitStatus207) {
    scratchdir dir;
    scratchdir::write("vuoto.dat", "0\r\n");
    runstate st;
    console(st, "vuoto.dat\r\n");
    // The fault does not leave runmain as an exception: its code comes back as the return value,
    // after the fatal lines have gone to the console.
    EXPECT_EQ(runmain(st), 207);
    EXPECT_THAT(st.con.text(), HasSubstr("ERRORE NON RECUPERABILE. TERMINO IL PROGRAMMA.\r\n"));
    EXPECT_FALSE(std::filesystem::exists("orbilla.coe"));
}

// The coefficient file gives the parameters and names the point file: no
// prompt, the echo shows the file's values, and the coefficient file
// written next names the point file.
TEST(dialogue, CoefficientFileLoadsParametersAndNamesThePoints) {
    scratchdir dir;
    scratchdir::write("punti.dat", "2\r\n1 2\r\n3 4\r\n");
    // Six values where one curve uses five: focus distance 30, X centre 120, Y centre 85, rotation
    // 25, semi-axis 60, and 70 to spare.
    scratchdir::write("ripresa.coe", "punti.dat\r\n6\r\n30\r\n120\r\n85\r\n25\r\n60\r\n70\r\n");
    runstate st;
    console(st, "ripresa.coe\r\n99\r\n");
    runstart(st);
    EXPECT_EQ(st.con.text(), greeting);
    EXPECT_EQ(st.infile, "punti.dat");
    EXPECT_EQ(st.pts.ncurve(), 1);
    // npar follows from the curves read, 4 shared parameters and 1 semi-axis, and not from the
    // count 6 in the coefficient file.
    EXPECT_EQ(st.par.npar, 5);
    EXPECT_EQ(st.par[2], 120.0L);
    EXPECT_EQ(st.par[6], 70.0L);  // read, but beyond npar
    st.report.close();
    // runstart itself saves the starting values, before the fit. It writes npar of them, so the
    // spare 70 is gone from the new file.
    EXPECT_EQ(scratchdir::read("orbilla.coe"),
              "punti.dat\r\n5\r\n  30.000000000\r\n 120.000000000\r\n  85.000000000\r\n  25.000000000\r\n"
              "  60.000000000\r\n");
    std::string report = scratchdir::read("orbilla.txt");
    EXPECT_THAT(report, AllOf(HasSubstr("File ingresso punti.dat\r\n"),
                              HasSubstr("Coordinata approssimata X centro      120.00000\r\n"
                                        "Coordinata approssimata Y centro       85.00000\r\n"
                                        "Rotazione approssimata in gradi        25.00000\r\n"
                                        "Distanza approssimata centro fuoco     30.00000\r\n"
                                        "Semiasse maggiore approssimato  1     60.00000\r\n\r\n")));
    EXPECT_THAT(report, Not(HasSubstr("ripresa.coe")));
}

// Warnings of what the input lacks, before the fit: they go to their own
// output, in the order the conditions become known, and leave the console
// as it is.
TEST(dialogue, WarnsOfWhatTheInputLacks) {
    // One curve has 4 + 1 parameters, so five points are just enough to give no warning about
    // their number.
    const std::string five = "5\r\n1 2\r\n3 4\r\n5 6\r\n7 8\r\n9 1\r\n";
    // Curve 1 has no vertex and curve 2 has one, which earns two warnings: one for the empty
    // curve, one for 1 point against 6 parameters.
    const std::string emptyfirst =
        "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nPOLYLINE\r\n  0\r\nSEQEND\r\n"
        "  0\r\nPOLYLINE\r\n  0\r\nVERTEX\r\n 10\r\n-3.5\r\n 20\r\n12\r\n  0\r\nSEQEND\r\n"
        "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    const std::string prompts1 =
        "Coordinata approssimata X centro   Coordinata approssimata Y centro   Rotazione approssimata in gradi    "
        "Distanza approssimata centro fuoco Semiasse maggiore approssimato  1 ";
    // Console and warnings are compared whole, so an empty string in a case also proves that
    // nothing was written there. An empty coef means that no coefficient file is made.
    const struct {
        const char* why;
        const char* name;
        std::string data;
        std::string coef;  // ripresa.coe, when the answers name it
        std::string answers;
        std::string console;  // after the greeting
        std::string warnings;
    } cases[] = {
        {"five points, every answer", "punti.dat", five, "", "punti.dat\r\n1\r\n2\r\n3\r\n4\r\n5\r\n", prompts1, ""},
        {"one point, input ends after the first answer", "punti.dat", "1\r\n5 6\r\n", "", "punti.dat\r\n3\r\n",
         prompts1,
         "Avviso: numero di punti (1) minore del numero di parametri (5): l'adattamento non e' determinato dai "
         "dati\r\n"
         "Avviso: l'ingresso e' finito durante le domande: valgono 0 le risposte mancanti (Y centro, rotazione, "
         "distanza centro fuoco, semiasse maggiore 1)\r\n"},
        {"an empty line before the end is no answer", "punti.dat", five, "", "punti.dat\r\n1\r\n2\r\n3\r\n4\r\n\r\n",
         prompts1,
         "Avviso: l'ingresso e' finito durante le domande: valgono 0 le risposte mancanti (semiasse maggiore 1)\r\n"},
        {"a curve without points", "due.dxf", emptyfirst, "", "due.dxf\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n",
         "Coordinata approssimata X centro   Coordinata approssimata Y centro   Rotazione approssimata in gradi    "
         "Distanza approssimata centro fuoco Semiasse maggiore approssimato  1 Semiasse maggiore approssimato  2 ",
         "Avviso: la curva 1 non ha punti: il suo semiasse maggiore non viene adattato\r\n"
         "Avviso: numero di punti (1) minore del numero di parametri (6): l'adattamento non e' determinato dai "
         "dati\r\n"},
        {"coefficient file announcing fewer values", "punti.dat", five, "punti.dat\r\n3\r\n30\r\n120\r\n85\r\n",
         "ripresa.coe\r\n", "",
         "Avviso: il file di coefficienti ha meno valori che parametri (3 su 5): valgono 0 i valori mancanti "
         "(rotazione, semiasse maggiore 1)\r\n"},
        {"coefficient file ending before its values", "punti.dat", five, "punti.dat\r\n5\r\n30\r\n120\r\n85\r\n25\r\n",
         "ripresa.coe\r\n", "",
         "Avviso: il file di coefficienti ha meno valori che parametri (4 su 5): valgono 0 i valori mancanti "
         "(semiasse maggiore 1)\r\n"},
        {"coefficient file with a value to spare", "punti.dat", five,
         "punti.dat\r\n6\r\n30\r\n120\r\n85\r\n25\r\n60\r\n70\r\n", "ripresa.coe\r\n", "", ""},
    };
    // The missing names depend on the source. Replies fill in the order of the questions, so after
    // the X centre alone the focus distance is missing too. A coefficient file fills from par[1]
    // on, so its three values are the focus distance and the centre, and the rotation and the
    // semi-axis are missing.
    for (const auto& c : cases) {
        scratchdir dir;
        scratchdir::write(c.name, c.data);
        if (!c.coef.empty()) scratchdir::write("ripresa.coe", c.coef);
        runstate st;
        console(st, c.answers);
        st.warnings = textout::memory("errore standard");
        runstart(st);
        EXPECT_EQ(st.con.text(), greeting + c.console) << c.why;
        EXPECT_EQ(st.warnings.text(), c.warnings) << c.why;
    }
}

struct coefpath {
    const char* why;
    const char* firstline;
    int code;
    const char* text;
};

void PrintTo(const coefpath& c, std::ostream* os) { *os << c.why; }

class coefpathtest : public ::testing::TestWithParam<coefpath> {};

TEST_P(coefpathtest, FaultsBeforeTheReport) {
    const coefpath& c = GetParam();
    scratchdir dir;
    // This file exists and can be opened, so the 106 comes from its being a coefficient file and
    // not from a failed open.
    scratchdir::write("altro.coe", "punti.dat\r\n0\r\n");
    scratchdir::write("ripresa.coe", std::string(c.firstline) + "\r\n4\r\n1\r\n2\r\n3\r\n4\r\n");
    // Stands for the report of an earlier run, which must survive because the fault comes before
    // the new one is created.
    scratchdir::write("orbilla.txt", "rapporto precedente\r\n");
    runstate st;
    console(st, "ripresa.coe\r\n");
    fault f = faultof([&] { runstart(st); });
    EXPECT_EQ(f.code, c.code) << c.why;
    EXPECT_THAT(f.message, HasSubstr(c.text)) << c.why;
    EXPECT_EQ(scratchdir::read("orbilla.txt"), "rapporto precedente\r\n");
}

// A coefficient file must name a point file, so one cannot lead to another or back to itself. In
// the second case the missing file is the point file, not ripresa.coe; an empty first line is used
// as an empty name, shown as '' in the message.
INSTANTIATE_TEST_SUITE_P(FirstLines, coefpathtest,
                         ::testing::Values(coefpath{"names another coefficient file", "altro.coe", 106, "altro.coe"},
                                           coefpath{"names a missing point file", "mancante.dat", 2, "mancante.dat"},
                                           coefpath{"empty first line", "", 2, "''"}));

TEST(fatalexit, TwoLinesOneLineReadTablesReleasedCodeReturned) {
    scratchdir dir;
    runstate st;
    st.pts.allocate();
    st.keys = textin::fromstring("ingresso standard", "\r\nresto\r\n");
    st.con = textout::memory("uscita standard");
    st.report = textout::create("orbilla.txt");
    st.report.line("File ingresso a.dat").put("Curva  1");  // a line begun, not ended
    ::testing::internal::CaptureStderr();
    // The code of the fault comes back as the exit status and its text goes to standard error, so
    // the console holds nothing but the two fixed lines.
    int code = fatalexit(st, fault{106, "numero non valido 'x' in file 'a.dat', riga 3"});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 106);
    EXPECT_EQ(st.con.text(),
              "ERRORE NON RECUPERABILE. TERMINO IL PROGRAMMA.\r\n"
              "Per uscire dal programma premere RETURN\r\n");
    EXPECT_EQ(st.keys.readline(), "resto");  // exactly one line was read
    EXPECT_FALSE(st.pts.allocated());
    EXPECT_FALSE(st.report.isopen());
    // Closing writes the pending text as it stands and adds no CR LF, so the report ends where the
    // run stopped.
    EXPECT_EQ(scratchdir::read("orbilla.txt"), "File ingresso a.dat\r\nCurva  1");
    EXPECT_EQ(err, "Errore 106: numero non valido 'x' in file 'a.dat', riga 3\r\n");
}

// A console that is closed or exhausted does not stop the exit.
TEST(fatalexit, GoesOnWhenTheConsoleFails) {
    runstate st;
    st.pts.allocate();
    st.keys = textin::fromstring("ingresso standard", "");
    // Writing to a closed writer is itself a fault, and the empty input has no line to answer the
    // closing prompt. Neither may replace the fault being reported, so 32 must still come back.
    st.con = textout::closed("uscita standard");
    ::testing::internal::CaptureStderr();
    int code = fatalexit(st, fault{32, "impossibile scrivere 'uscita standard': uscita chiusa"});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 32);
    EXPECT_EQ(err, "Errore 32: impossibile scrivere 'uscita standard': uscita chiusa\r\n");
}

}  // namespace
}  // namespace orbilla
