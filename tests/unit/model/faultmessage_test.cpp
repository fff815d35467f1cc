// How a fault line shows a name: one helper for every message, so that the
// line stays one line, within its bound, whatever bytes the name holds; and
// the wordings that name the cause of a failed file operation.
#include <cerrno>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/fault.hpp"
#include "unit/support/faultof.hpp"
#include "unit/support/scratchdir.hpp"

namespace orbilla {
namespace {

using testing::faultof;
using testing::scratchdir;

// Checks the texts of fault messages: first how shownname makes a name fit on one line, then how
// raisefile puts that name between the action and the cause. The last two tests compare messages
// that share an exit code but must tell the user different things, one of them by removing the
// folder the test runs in.
TEST(shownname, MakesLineBytesVisibleAndCutsAfter200Characters) {
    const std::string x200(200, 'x');
    // The limit counts characters as shown, not bytes of the name: 198 x and a NUL make exactly
    // 200, as the NUL shows as two characters. After 199 x the escape would end at 201, so it is
    // dropped whole and the dots follow. The dots come on top of the 200. Names with a NUL give
    // their length, since a plain literal would end there.
    const struct {
        const char* why;
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain", "punti.dat", "punti.dat"},
        {"empty", "", ""},
        {"NUL, CR and LF", std::string("a\0b\rc\nd", 7), "a\\0b\\rc\\nd"},
        {"other control bytes and Latin-1 stay", "\x01\x1b\xe8.dxf", "\x01\x1b\xe8.dxf"},
        {"200 characters are whole", x200, x200},
        {"201 are cut", x200 + "y", x200 + "..."},
        {"an escape is not cut in two", std::string(199, 'x') + std::string("\0z", 2), std::string(199, 'x') + "..."},
        {"an escape that fits", std::string(198, 'x') + std::string("\0", 1), std::string(198, 'x') + "\\0"},
        {"10 MB", std::string(10'000'000, 'a'), std::string(200, 'a') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(shownname(c.name), c.shown) << c.why;
}

TEST(raisefile, EveryMessageShowsTheNameTheSameWay) {
    std::string name = std::string("a\0", 2) + std::string(500, 'b') + "\r\n";
    fault f = faultof([&] { raisefile(ENOSPC, name, "impossibile scrivere"); });
    EXPECT_EQ(f.message, "impossibile scrivere '" + shownname(name) + "': disco pieno");
    // The comparison above uses shownname itself and would still hold if that let raw bytes
    // through, so their absence is checked separately.
    EXPECT_EQ(f.message.find('\0'), std::string::npos);
    EXPECT_EQ(f.message.find_first_of("\r\n"), std::string::npos);
}

TEST(raisefile, ReadOnlyFileSystemIsNotDeniedAccess) {
    fault rofs = faultof([] { raisefile(EROFS, "orbilla.txt", "impossibile creare il file"); });
    EXPECT_EQ(rofs.code, 5);
    EXPECT_EQ(rofs.message,
              "impossibile creare il file 'orbilla.txt': il file system e' di sola lettura: eseguire "
              "il programma in un'altra cartella");
    // Both errors exit with 5, so only the text can tell them apart; the advice to use another
    // folder belongs to the read-only case alone.
    EXPECT_EQ(faultof([] { raisefile(EACCES, "orbilla.txt", "impossibile creare il file"); }).message,
              "impossibile creare il file 'orbilla.txt': accesso negato");
}

TEST(raisefile, RemovedWorkingFolderIsNamedWithTheStatusOfAMissingFile) {
    // Declared outside the block so that the checks run after the scratch folder's object is gone.
    fault removed;
    fault present;
    {
        scratchdir dir;
        present = faultof([] { raisefile(ENOENT, "orbilla.txt", "impossibile creare il file"); });
        // rmdir removes only an empty folder, so nothing may be written to it before. If it fails,
        // the test stops here, as the second message would mean nothing.
        ASSERT_EQ(rmdir(dir.path().c_str()), 0);
        // The same call as before the removal, with the same arguments: the different text has to
        // come from the state of the folder at the time of the call.
        removed = faultof([] { raisefile(ENOENT, "orbilla.txt", "impossibile creare il file"); });
    }
    EXPECT_EQ(present.code, 2);
    EXPECT_EQ(present.message, "impossibile creare il file 'orbilla.txt': file inesistente");
    EXPECT_EQ(removed.code, 2);
    EXPECT_EQ(removed.message,
              "impossibile creare il file 'orbilla.txt': la cartella di lavoro non esiste piu': "
              "eseguire il programma in una cartella esistente");
}

}  // namespace
}  // namespace orbilla
