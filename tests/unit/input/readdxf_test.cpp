// The DXF polyline reader: a line scanner for POLYLINE and VERTEX after the
// ENTITIES line, taking X from the line after " 10" and Y from the number
// after the line that follows X.
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/readdxf.hpp"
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
using lines = std::vector<std::string>;

// Feeds drawings built from short lists of lines to readdxf and compares the curves, the
// LWPOLYLINE count, the warnings and the faults with what each case expects. A case adds up pieces
// such as entities, polyline() and vertex(); join turns them into bytes with a chosen line end;
// readfile writes them to a scratch file, reads that back and returns one list of points per
// curve. The two-argument readfile leaves warnings and count in the caller's reading, while the
// one-argument form also demands that no warning was given. Fault cases run readfile or readdxf
// inside faultof and look at code and message.
lines operator+(lines a, const lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Grows a list in place. The loops that build 30 polylines or 2000 vertices use it because
// operator+ on a named list would copy all the lines gathered so far on each turn.
void append(lines& a, const lines& b) { a.insert(a.end(), b.begin(), b.end()); }

// The line end goes after the last line too, so a file that must stop in the middle of a line has
// its tail added after the join.
std::string join(const lines& ls, const std::string& eol) {
    std::string s;
    for (const std::string& l : ls) s += l + eol;
    return s;
}

// The pieces of a classic ASCII drawing, group codes right-aligned.
const lines header = {"  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1009", "  0", "ENDSEC"};
// A polyline inside a block definition: it must not be read.
const lines blocks = {"  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK",  "  2", "B1",    "  0", "POLYLINE",
                      "  8", "0",       " 66", "1",      "  0", "VERTEX", "  8", "0",     " 10", "99.0",
                      " 20", "99.0",    "  0", "SEQEND", "  0", "ENDBLK", "  0", "ENDSEC"};
// Four lines long, and the fault cases count on that: the line numbers they expect start from
// here, so adding or removing a line shifts them.
const lines entities = {"  0", "SECTION", "  2", "ENTITIES"};
const lines endsec = {"  0", "ENDSEC"};
const lines eof = {"  0", "EOF"};

// The polyline's own " 10" (its elevation point) comes before any VERTEX
// and is passed over by the polyline scan.
lines polyline() { return {"  0", "POLYLINE", "  8", "CURVE", " 66", "1", " 10", "0.0", " 20", "0.0", " 30", "0.0"}; }
// X and Y are text, not numbers, so that a case can choose the spelling: "4e1" has to come back as
// 40. The 7.0 of group 30 is a third coordinate that must not turn up in any expected point.
lines vertex(const std::string& x, const std::string& y) {
    return {"  0", "VERTEX", "  8", "CURVE", " 10", x, " 20", y, " 30", "7.0"};
}
const lines seqend = {"  0", "SEQEND", "  8", "CURVE"};

// dir is declared first and lives until the return, so the write and the read, both by the same
// relative name, fall within its lifetime. The count that readdxf returns goes into st, next to
// the tables and warnings it fills.
std::vector<points> readfile(const std::string& bytes, reading& st) {
    scratchdir dir;
    scratchdir::write("disegno.dxf", bytes);
    st.lwpolylines = readdxf(st.pts, "disegno.dxf", st.warnings);
    std::vector<points> got;
    // Curves are numbered from 1 and the vector from 0, so curve k lands in got[k - 1]. A curve
    // without vertices gives an empty list and still takes its place. The reading starts with five
    // old curves, which would show up here if the reader kept them.
    for (int k = 1; k <= st.pts.ncurve(); ++k) got.push_back(st.curve(k));
    return got;
}

// A drawing that holds no LWPOLYLINE beside its POLYLINEs reads without a
// warning.
std::vector<points> readfile(const std::string& bytes) {
    reading st;
    std::vector<points> got = readfile(bytes, st);
    // Not reached when readdxf raises a fault, so the fault tests can use this form too.
    EXPECT_EQ(st.warnings.text(), "");
    return got;
}

// Must stay below the pieces it adds up: constants of one file are initialised from top to bottom.
// The 99.0 point of blocks must not appear in the result, which is two points and then one.
const lines twocurves = header + blocks + entities + polyline() + vertex("1.5", "-2.25") + vertex("3", "4e1") + seqend +
                        polyline() + vertex("-7", "0.125") + seqend + endsec + eof;
// The fractions 1.5, -2.25 and 0.125 are exact in binary, so comparing with == needs no tolerance.
const std::vector<points> twocurvespoints = {{{1.5L, -2.25L}, {3, 40}}, {{-7, 0.125L}}};

class lineendtest : public ::testing::TestWithParam<const char*> {};

TEST_P(lineendtest, EveryLineEndGivesTheSameCurves) {
    // One expected value serves all three line ends. A reader that took CR LF for two line ends
    // would see an empty line between a code and its value and miss the coordinates.
    EXPECT_EQ(readfile(join(twocurves, GetParam())), twocurvespoints);
}

INSTANTIATE_TEST_SUITE_P(Ends, lineendtest, ::testing::Values("\r\n", "\n", "\r"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // googletest allows only letters, digits and underscores in these
                             // names, so the control characters cannot stand for themselves. The
                             // parameter is a const char*, and without the std::string around it
                             // == would compare addresses rather than text.
                             return std::string(info.param) == "\r\n" ? "CrLf"
                                    : std::string(info.param) == "\n" ? "Lf"
                                                                      : "Cr";
                         });

struct dxfcase {
    const char* why;
    lines file;
    // One inner list per curve, in file order. {} means no curve at all, {{}} one curve without
    // points.
    std::vector<points> expected;
};

// googletest calls this to show a parameter; without it a failure would print the raw bytes of the
// struct.
void PrintTo(const dxfcase& c, std::ostream* os) { *os << c.why; }

class readdxftest : public ::testing::TestWithParam<dxfcase> {};

TEST_P(readdxftest, ReadsTheCurves) {
    const dxfcase& c = GetParam();
    // The one-argument readfile makes each case check two things: the curves, and that the drawing
    // gives no warning.
    EXPECT_EQ(readfile(join(c.file, "\r\n")), c.expected) << c.why;
}

// Each file ends with EOF, with or without ENDSEC before it, so no case is taken for a truncated
// drawing. Keywords match a whole line: "VERTEX " with its blank is passed over together with its
// point (1, 2), and only (3, 4) is left. Code 10 matches by the start of the line: " 10 commento"
// counts, "10", "  10" and "100" do not. In the case of the skipped line, X is 1, "non numerico"
// is dropped without being parsed, and Y is the 2 after it.
INSTANTIATE_TEST_SUITE_P(
    Scanning, readdxftest,
    ::testing::Values(
        dxfcase{"empty polyline is still a curve",
                entities + polyline() + vertex("1", "2") + seqend + polyline() + seqend + polyline() +
                    vertex("3", "4") + vertex("5", "6") + seqend + endsec + eof,
                {{{1, 2}}, {}, {{3, 4}, {5, 6}}}},
        dxfcase{"no polyline: no curve",
                entities + lines{"  0", "LINE", "  8", "0", " 10", "1", " 20", "2", " 11", "3", " 21", "4"} + endsec +
                    eof,
                {}},
        dxfcase{"other entities are not read",
                entities + lines{"  0", "LWPOLYLINE", " 90", "2", " 10", "1", " 20", "2", " 10", "3", " 20", "4"} +
                    lines{"  0", "POINT", " 10", "5", " 20", "6", "  0", "CIRCLE", " 10", "0", " 20", "0"} + endsec +
                    eof,
                {}},
        dxfcase{"keywords in lower case or with a blank are not keywords",
                entities + lines{"  0", "polyline", "  0", "POLYLINE ", "  0", " POLYLINE"} + vertex("1", "2") +
                    endsec + eof,
                {}},
        dxfcase{"VERTEX with a trailing blank is no vertex",
                entities + polyline() + lines{"  0", "VERTEX ", " 10", "1", " 20", "2"} + vertex("3", "4") + seqend +
                    eof,
                {{{3, 4}}}},
        dxfcase{"polylines after the end of the section are still read",
                entities + endsec + lines{"  0", "SECTION", "  2", "OBJECTS"} + polyline() + vertex("1", "2") + seqend +
                    endsec + eof,
                {{{1, 2}}}},
        dxfcase{"a polyline before ENTITIES is not read",
                polyline() + vertex("9", "9") + seqend + entities + polyline() + vertex("1", "2") + seqend + eof,
                {{{1, 2}}}},
        dxfcase{"what follows the 10 on its line is ignored",
                entities + polyline() + lines{"  0", "VERTEX", " 10 commento", "1", " 20", "2"} + seqend + eof,
                {{{1, 2}}}},
        dxfcase{"X and Y with a remark after them",
                entities + polyline() + lines{"  0", "VERTEX", " 10", "1.5 resto", " 20", "  2.5 resto"} + seqend + eof,
                {{{1.5L, 2.5L}}}},
        dxfcase{"the line after X is skipped unseen",
                entities + polyline() + lines{"  0", "VERTEX", " 10", "1", "non numerico", "2"} + seqend + eof,
                {{{1, 2}}}},
        // The first vertex's code reads "10": its scan runs on to the next
        // " 10", which belongs to the second vertex; that one's VERTEX line
        // was passed over, so the curve has one point.
        dxfcase{"code 10 without its blank",
                entities + polyline() + lines{"  0", "VERTEX", "10", "1", "20", "2"} + vertex("3", "4") + seqend + eof,
                {{{3, 4}}}},
        // A vertex without group 10 at the end of a polyline: its scan runs
        // past SEQEND and the next POLYLINE line (which is then no curve)
        // and takes that polyline's own point (0, 0); the next VERTEX is the
        // first curve's second point.
        dxfcase{"vertex scan runs past SEQEND and POLYLINE",
                entities + polyline() + lines{"  0", "VERTEX", "  8", "CURVE"} + seqend + polyline() +
                    vertex("3", "4") + seqend + eof,
                {{{0, 0}, {3, 4}}}},
        dxfcase{"code 10 padded to four characters",
                entities + polyline() + lines{"  0", "VERTEX", "  10", "1", "  20", "2"} + vertex("3", "4") + seqend +
                    eof,
                {{{3, 4}}}},
        dxfcase{"group 100 is not group 10",
                entities + polyline() +
                    lines{"  0", "VERTEX", "100", "AcDbVertex", " 10", "1", " 20", "2", " 30", "0.0"} + seqend + eof,
                {{{1, 2}}}},
        // A layer named VERTEX is taken for a vertex: it takes the polyline's
        // own elevation point (0, 0).
        dxfcase{"a value line that equals a keyword",
                entities + lines{"  0", "POLYLINE", "  8", "VERTEX", " 10", "0.0", " 20", "0.0", " 30", "0.0"} +
                    vertex("1", "2") + seqend + eof,
                {{{0, 0}, {1, 2}}}}));

// A drawing cut short keeps the curves it holds, and warns that the last
// one (or those after it) may be incomplete once it has a point to fit.
struct cutcase {
    const char* why;
    lines file;
    std::vector<points> expected;
    // Left empty when the drawing must give no warning.
    std::string warning;  // after "Avviso: il file 'disegno.dxf' sembra troncato: "
};

void PrintTo(const cutcase& c, std::ostream* os) { *os << c.why; }

class readdxfcuttest : public ::testing::TestWithParam<cutcase> {};

// The curve number is part of the text, so this fits only drawings cut inside their first
// polyline; the case cut in the second one spells out its own text with curve 2.
const std::string noseqend1 = "l'ultima polilinea non ha SEQEND: la curva 1 potrebbe essere incompleta";

TEST_P(readdxfcuttest, ReadsWhatItHoldsAndWarns) {
    const cutcase& c = GetParam();
    reading st;
    EXPECT_EQ(readfile(join(c.file, "\r\n"), st), c.expected) << c.why;
    // Adds the fixed start and the line end around the case's text. The whole of the warnings is
    // compared, so a second warning, or one where none is due, fails the case.
    std::string warning =
        c.warning.empty() ? "" : "Avviso: il file 'disegno.dxf' sembra troncato: " + c.warning + "\r\n";
    EXPECT_EQ(st.warnings.text(), warning) << c.why;
}

// The cut moves further down the drawing from case to case. A curve exists from its POLYLINE line
// on, but a point only once its Y is read: a cut after X gives {{}}, while a cut after the 2 of Y
// gives (1, 2). The warning follows the state at the cut: none while there is no point, the
// missing SEQEND while a polyline is open, the unfinished section once it is closed, and none
// again after ENDSEC or EOF.
INSTANTIATE_TEST_SUITE_P(
    EarlyEnd, readdxfcuttest,
    ::testing::Values(
        cutcase{"before ENTITIES", header + lines{"  0", "SECTION", "  2", "TABLES"}, {}, ""},
        cutcase{"right after ENTITIES", entities, {}, ""},
        // No point: the run ends on its fault, which needs no warning.
        cutcase{"right after POLYLINE", entities + lines{"  0", "POLYLINE"}, {{}}, ""},
        cutcase{"inside a polyline, after a complete vertex",
                entities + polyline() + vertex("1", "2"),
                {{{1, 2}}},
                noseqend1},
        cutcase{"after VERTEX, before its 10",
                entities + polyline() + vertex("1", "2") + lines{"  0", "VERTEX", "  8"},
                {{{1, 2}}},
                noseqend1},
        cutcase{"after the 10", entities + polyline() + lines{"  0", "VERTEX", " 10"}, {{}}, ""},
        cutcase{"after X", entities + polyline() + lines{"  0", "VERTEX", " 10", "1"}, {{}}, ""},
        cutcase{"after the code of Y", entities + polyline() + lines{"  0", "VERTEX", " 10", "1", " 20"}, {{}}, ""},
        cutcase{"Y is the last line",
                entities + polyline() + lines{"  0", "VERTEX", " 10", "1", " 20", "2"},
                {{{1, 2}}},
                noseqend1},
        cutcase{"in the second polyline, the first one complete",
                entities + polyline() + vertex("1", "2") + seqend + polyline() + vertex("3", "4"),
                {{{1, 2}}, {{3, 4}}},
                "l'ultima polilinea non ha SEQEND: la curva 2 potrebbe essere incompleta"},
        cutcase{"after SEQEND, before ENDSEC",
                entities + polyline() + vertex("1", "2") + seqend,
                {{{1, 2}}},
                "la sezione ENTITIES non finisce (mancano ENDSEC ed EOF): dopo la curva 1 potrebbero mancare altre "
                "curve"},
        // ENDSEC of an earlier section, or one inside the polyline, does not
        // close the section after it.
        cutcase{"ENDSEC only before the last polyline",
                entities + polyline() + vertex("1", "2") + seqend + endsec + polyline() + vertex("3", "4") + seqend,
                {{{1, 2}}, {{3, 4}}},
                "la sezione ENTITIES non finisce (mancano ENDSEC ed EOF): dopo la curva 2 potrebbero mancare altre "
                "curve"},
        cutcase{"ENDSEC without EOF ends the section",
                entities + polyline() + vertex("1", "2") + seqend + endsec,
                {{{1, 2}}},
                ""},
        cutcase{"EOF without ENDSEC ends the file",
                entities + polyline() + vertex("1", "2") + seqend + eof,
                {{{1, 2}}},
                ""},
        cutcase{"cut in a later section",
                entities + polyline() + vertex("1", "2") + seqend + endsec +
                    lines{"  0", "SECTION", "  2", "OBJECTS", "  0", "DICTIONARY"},
                {{{1, 2}}},
                ""}));

TEST(readdxf, YOnTheLastLineWithoutLineEnd) {
    // join would end the last line as well, so the "2" is added by hand. The case "Y is the last
    // line" above has its line end; here the file stops right after the digit and the point must
    // still count.
    std::string bytes = join(entities + polyline() + lines{"  0", "VERTEX", " 10", "1", " 20"}, "\r\n") + "2";
    reading st;
    // The parentheses around the vector keep the preprocessor from splitting the macro's arguments
    // at the commas inside the braces.
    EXPECT_EQ(readfile(bytes, st), (std::vector<points>{{{1, 2}}}));
    EXPECT_EQ(st.warnings.text(), "Avviso: il file 'disegno.dxf' sembra troncato: " + noseqend1 + "\r\n");
}

TEST(readdxf, CtrlZEndsTheDrawing) {
    // After the Ctrl-Z byte come a vertex, a SEQEND and a second polyline, all well formed. None
    // of them may be seen: the curve keeps its one point and the warning is the one for a file
    // that stops there.
    std::string bytes = join(entities + polyline() + vertex("1", "2"), "\r\n") + "\x1a" +
                        join(vertex("3", "4") + seqend + polyline() + seqend, "\r\n");
    reading st;
    EXPECT_EQ(readfile(bytes, st), (std::vector<points>{{{1, 2}}}));
    EXPECT_EQ(st.warnings.text(), "Avviso: il file 'disegno.dxf' sembra troncato: " + noseqend1 + "\r\n");
}

TEST(readdxf, CountsLwpolylinesForTheHint) {
    reading st;
    lines lw = {"  0", "LWPOLYLINE", " 90", "1", " 10", "1", " 20", "2"};
    // The result is dropped, as the test looks at st. It must hold 0 curves although it began with
    // five, and a count of 2 for the two entities.
    readfile(join(entities + lw + lw + endsec + eof, "\r\n"), st);
    EXPECT_EQ(st.pts.ncurve(), 0);
    EXPECT_EQ(st.lwpolylines, 2);
}

TEST(readdxf, WarnsOfLwpolylinesBesidePolylines) {
    // Without a vertex the run ends on its fault, which names them: no
    // warning then.
    lines lw = {"  0", "LWPOLYLINE", " 90", "1", " 10", "1", " 20", "2"};
    // The count is checked apart from the warning, because the two can differ: beside empty
    // polylines the count is 1 and the warning is empty, as no curve has a point. An entity before
    // ENTITIES leaves the count at 0, since the scan has not begun there.
    const struct {
        const char* why;
        lines file;
        int lwpolylines;
        const char* warning;
    } cases[] = {
        {"one of each", entities + lw + polyline() + vertex("1", "2") + seqend + eof, 1,
         "Avviso: il file 'disegno.dxf' contiene anche entita' LWPOLYLINE (1), che non vengono lette: sono curve solo "
         "le POLYLINE\r\n"},
        {"three after an empty polyline and one with a point",
         entities + polyline() + seqend + lw + lw + lw + polyline() + vertex("1", "2") + seqend + eof, 3,
         "Avviso: il file 'disegno.dxf' contiene anche entita' LWPOLYLINE (3), che non vengono lette: sono curve solo "
         "le POLYLINE\r\n"},
        {"beside empty polylines alone", entities + polyline() + seqend + lw + polyline() + seqend + eof, 1, ""},
        {"LWPOLYLINE alone", entities + lw + lw + eof, 2, ""},
        {"LWPOLYLINE before ENTITIES is not counted", lw + entities + polyline() + vertex("1", "2") + seqend + eof, 0,
         ""},
    };
    for (const auto& c : cases) {
        // A new reading for each case, so that no warning or count of the case before can mix in.
        reading st;
        readfile(join(c.file, "\r\n"), st);
        EXPECT_EQ(st.lwpolylines, c.lwpolylines) << c.why;
        EXPECT_EQ(st.warnings.text(), c.warning) << c.why;
    }
}

struct badcoord {
    const char* why;
    lines file;
    // Part of the message that names the line, "riga" and its number, counted from 1 over the
    // whole file.
    const char* line;
};

void PrintTo(const badcoord& c, std::ostream* os) { *os << c.why; }

class readdxffaulttest : public ::testing::TestWithParam<badcoord> {};

TEST_P(readdxffaulttest, CoordinateThatDoesNotParse106) {
    const badcoord& c = GetParam();
    // The fault leaves readfile before its check of the warnings, so only the fault itself is
    // judged here.
    fault f = faultof([&] { readfile(join(c.file, "\r\n")); });
    EXPECT_EQ(f.code, 106) << c.why;
    EXPECT_THAT(f.message, AllOf(HasSubstr("disegno.dxf"), HasSubstr(c.line))) << f.message;
}

// entities is lines 1-4, then "  0", "POLYLINE", "  0", "VERTEX", " 10".
INSTANTIATE_TEST_SUITE_P(
    Coordinates, readdxffaulttest,
    ::testing::Values(badcoord{"X with a decimal comma",
                               entities + lines{"  0", "POLYLINE", "  0", "VERTEX", " 10", "1,5", " 20", "2"},
                               "riga 10"},
                      badcoord{"Y not a number",
                               entities + lines{"  0", "POLYLINE", "  0", "VERTEX", " 10", "1", " 20", "Y"},
                               "riga 12"}));

// Both limits are tested from each side: 30 curves and 2000 vertices in a curve must be read, and
// one more of either must raise 201 with the limit in its message.
TEST(readdxf, CapacityFault201) {
    lines thirty = entities;
    for (int k = 0; k < 30; ++k) append(thirty, polyline() + vertex("1", "2") + seqend);
    reading st;
    EXPECT_EQ(readfile(join(thirty + eof, "\r\n"), st).size(), 30u);

    // The 31st polyline has no vertex, so the fault comes from the number of curves alone and not
    // from their points.
    fault polylines = faultof([&] { readfile(join(thirty + polyline() + seqend + eof, "\r\n")); });
    EXPECT_EQ(polylines.code, 201) << "31 polylines";
    EXPECT_THAT(polylines.message, HasSubstr("30"));

    lines many = entities + polyline();
    // X is the vertex's own number, so the x(1, 2000) check below shows that the last vertex sits
    // in the last place and that none was lost or moved.
    for (int j = 1; j <= 2000; ++j) append(many, vertex(std::to_string(j), "0"));
    // st still holds the 30 curves of the read above, which this read has to replace before at(0)
    // is the long curve.
    EXPECT_EQ(readfile(join(many + seqend + eof, "\r\n"), st).at(0).size(), 2000u);
    EXPECT_EQ(st.pts.x(1, 2000), 2000.0L);
    fault vertices = faultof([&] { readfile(join(many + vertex("2001", "0") + seqend + eof, "\r\n")); });
    EXPECT_EQ(vertices.code, 201) << "2001 vertices";
    EXPECT_THAT(vertices.message, HasSubstr("2000"));
}

TEST(readdxf, MissingFileFault2) {
    scratchdir dir;
    reading st;
    // Calls readdxf directly, since readfile would first write a file. Nothing is written to the
    // scratch folder, so the name cannot be found.
    fault f = faultof([&] { readdxf(st.pts, "mancante.dxf", st.warnings); });
    EXPECT_EQ(f.code, code_nofile);
    EXPECT_THAT(f.message, HasSubstr("mancante.dxf"));
}

}  // namespace
}  // namespace orbilla
