// File faults of the text layer from real failing operations in a
// temporary folder, the writer's line ends and faults, and a number read
// without a flag left behind.
#include <cerrno>
#include <cfenv>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/arith.hpp"
#include "model/fault.hpp"
#include "text/textin.hpp"
#include "text/textout.hpp"
#include "unit/support/faultof.hpp"
#include "unit/support/scratchdir.hpp"

namespace orbilla {
namespace {

using testing::faultof;
using ::testing::HasSubstr;
using testing::scratchdir;

struct filecase {
    const char* why;
    const char* name;
    bool create;  // textout::create instead of textin::openfile
    int code;
};

void PrintTo(const filecase& c, std::ostream* os) { *os << c.why; }

class filefaulttest : public ::testing::TestWithParam<filecase> {};

TEST_P(filefaulttest, MapsTheSystemError) {
    const filecase& c = GetParam();
    scratchdir dir;
    scratchdir::write("file.dat", "1\r\n");
    std::filesystem::create_directory("cartella");
    fault f = faultof([&] {
        if (c.create)
            textout::create(c.name);
        else
            textin::openfile(c.name);
    });
    EXPECT_EQ(f.code, c.code) << c.why << ": " << f.message;
    EXPECT_THAT(f.message, HasSubstr(c.name)) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, filefaulttest,
    ::testing::Values(filecase{"missing file", "mancante.dat", false, 2},
                      filecase{"missing file in an existing folder", "cartella/mancante.dat", false, 2},
                      filecase{"missing folder", "nessuna/mancante.dat", false, 3},
                      filecase{"missing folders", "nessuna/altra/mancante.dat", false, 3},
                      filecase{"a file used as a folder", "file.dat/mancante.dat", false, 3},
                      filecase{"folder read as a file", "cartella", false, 5}, filecase{"empty name", "", false, 2},
                      filecase{"create in a missing folder", "nessuna/orbilla.txt", true, 3},
                      filecase{"create over a folder", "cartella", true, 5}));

TEST(textout, FileLinesEndInCrLfAndReplaceTheOldFile) {
    scratchdir dir;
    scratchdir::write("orbilla.txt", "un vecchio contenuto molto piu' lungo\r\n");
    textout out = textout::create("orbilla.txt");
    out.put("File ingresso ").put("a.dat").endline();
    out.endline();
    out.line("fine");
    out.close();
    EXPECT_EQ(scratchdir::read("orbilla.txt"), "File ingresso a.dat\r\n\r\nfine\r\n");
}

// Each finished line goes to the system at once: a full disk is noticed at
// the line that does not fit, not when the file is closed. The console
// writes as a file does, and /dev/full may stand behind it.
TEST(textout, FullDiskFaultsAtTheLine) {
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    dup2(full, STDOUT_FILENO);
    close(full);
    textout out = textout::console();
    out.put("Curva  1");
    fault f = faultof([&] { out.endline(); });
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(f.code, ENOSPC);
    EXPECT_EQ(f.message, "impossibile scrivere 'uscita standard': disco pieno");
}

struct nonfilecase {
    const char* why;
    const char* name;
    const char* kind;
};

void PrintTo(const nonfilecase& c, std::ostream* os) { *os << c.why; }

class nonfiletest : public ::testing::TestWithParam<nonfilecase> {};

// A result's name that holds no regular file is refused before it is
// opened for writing: a FIFO would block the run until read (and, read,
// would receive the results), a device would swallow them.
TEST_P(nonfiletest, CreateRefusesWithoutWriting) {
    const nonfilecase& c = GetParam();
    scratchdir dir;
    ASSERT_EQ(mkfifo("tubo", 0600), 0);
    ASSERT_EQ(mkfifo("letto", 0600), 0);
    ASSERT_EQ(symlink("/dev/null", "nulla"), 0);
    int reader = open("letto", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir.path() / "presa").string();
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    fault f = faultof([&] { textout::create(c.name).line("Programma"); });
    char byte = 0;
    ssize_t got = read(reader, &byte, 1);
    close(reader);
    close(sock);
    EXPECT_EQ(f.code, 5) << f.message;
    EXPECT_EQ(f.message, std::string("impossibile creare il file '") + c.name + "': " + c.kind);
    EXPECT_EQ(got, 0) << "the reader of the FIFO received a byte";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, nonfiletest,
    ::testing::Values(nonfilecase{"a device", "/dev/full", "e' un dispositivo, non un file"},
                      nonfilecase{"a link to a device", "nulla", "e' un dispositivo, non un file"},
                      nonfilecase{"a FIFO without a reader", "tubo", "e' una FIFO (pipe con nome), non un file"},
                      nonfilecase{"a FIFO with a reader", "letto", "e' una FIFO (pipe con nome), non un file"},
                      nonfilecase{"a socket", "presa", "e' un socket, non un file"},
                      nonfilecase{"a folder", ".", "e' una cartella, non un file"}));

// A closed console: the write fails with EPIPE (SIGPIPE is ignored, as the
// program does), and the fault carries 32.
TEST(textout, ClosedConsoleFaults32) {
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    fault f = faultof([] {
        textout con = textout::console();
        con.put("Immetti nome file ingresso (spline DXF) ");
        con.flush();
    });
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(f.code, 32);
}

TEST(textout, MemoryWriterKeepsWhatItReceived) {
    textout out = textout::memory("console");
    out.put("Scarto ").put("x");
    EXPECT_EQ(out.text(), "");  // not yet ended nor flushed
    out.endline();
    out.put("prompt ");
    out.flush();
    EXPECT_EQ(out.text(), "Scarto x\r\nprompt ");
}

// Reading a number must not leave a flag behind that a later check would
// take for a fault of the fit.
TEST(arith, ReadingAHugeOrTinyNumberLeavesNoFlag) {
    cleararith();
    textin in = textin::fromstring("v.dat", "1e-4950 1e4930");
    in.readreal();
    in.readreal();
    EXPECT_EQ(arithflags(), 0);
}

}  // namespace
}  // namespace orbilla
