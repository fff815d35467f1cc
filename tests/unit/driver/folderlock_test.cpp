// The lock of the working folder: one holder at a time, released when its
// holder ends, no file of its own, and a folder is not locked by another.
#include <filesystem>
#include <optional>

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

}  // namespace
}  // namespace orbilla
