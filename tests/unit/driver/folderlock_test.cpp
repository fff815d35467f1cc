// The lock of the working folder: one holder at a time, released when its
// holder ends, no file of its own, a folder is not locked by another, and a
// folder that cannot be listed does not stop the run.
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/folderlock.hpp"
#include "model/fault.hpp"
#include "unit/support/faultof.hpp"
#include "unit/support/scratchdir.hpp"

namespace orbilla {
namespace {

using testing::faultof;
using testing::scratchdir;

TEST(folderlock, SecondHolderIsRefusedUntilTheFirstEnds) {
    scratchdir dir;
    std::optional<folderlock> first;
    first.emplace();
    // A lock of another descriptor conflicts even within one process.
    fault busy = faultof([] { folderlock second; });
    EXPECT_EQ(busy.code, code_busyfolder);
    EXPECT_EQ(busy.message,
              "un'altra esecuzione del programma sta scrivendo in questa cartella: attendere che "
              "finisca, o eseguire il programma in un'altra cartella");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the lock made a file";
    first.reset();
    EXPECT_EQ(faultof([] { folderlock again; }).code, 0);
}

TEST(folderlock, OtherFoldersAreFree) {
    scratchdir outer;
    folderlock held;
    std::filesystem::create_directory("dentro");
    std::filesystem::current_path("dentro");
    EXPECT_EQ(faultof([] { folderlock inner; }).code, 0);
    std::filesystem::current_path(outer.path());
}

// In a child, in the folder `name` that may be written and searched but not
// listed, with the rights of an ordinary user: exits 0 when the lock is
// taken or passed over, 1 on a fault, 3 when the folder cannot be set up.
[[noreturn]] void lockunlisted(const char* name) {
    constexpr uid_t nobody = 65534;
    // The superuser reads any folder: the test drops to an ordinary user.
    bool root = geteuid() == 0;
    if (chmod(name, 0300) != 0 || (root && chown(name, nobody, nobody) != 0) || chdir(name) != 0) std::_Exit(3);
    if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) std::_Exit(3);
    std::_Exit(faultof([] { folderlock held; }).code == 0 ? 0 : 1);
}

TEST(folderlock, UnlistedFolderRunsWithoutALock) {
    scratchdir dir;
    std::filesystem::create_directory("chiusa");
    EXPECT_EXIT(lockunlisted("chiusa"), ::testing::ExitedWithCode(0), "");
    // So that the scratch folder can be removed by an ordinary user too.
    chmod("chiusa", 0700);
}

// In a child with standard input and output closed: exits 0 when the lock
// is held and both numbers are still free, 1 when it took one of them.
[[noreturn]] void lockwithconsoleclosed() {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    folderlock held;
    bool free = fcntl(STDIN_FILENO, F_GETFD) == -1 && fcntl(STDOUT_FILENO, F_GETFD) == -1;
    std::_Exit(free ? 0 : 1);
}

TEST(folderlock, ClosedConsoleKeepsItsNumbers) {
    scratchdir dir;
    EXPECT_EXIT(lockwithconsoleclosed(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orbilla
