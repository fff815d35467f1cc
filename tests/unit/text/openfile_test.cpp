// Opening an input file: what is no regular file, a name with a NUL and a
// file beyond the size limit are refused before or while reading, each with
// its code, and nothing is waited for.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/fault.hpp"
#include "text/textin.hpp"
#include "unit/support/faultof.hpp"
#include "unit/support/scratchdir.hpp"

namespace orbilla {
namespace {

using testing::faultof;
using ::testing::HasSubstr;
using testing::scratchdir;

std::string readall(textin in) {
    std::string got;
    while (!in.atend()) got += in.readline() + "|";
    return got;
}

TEST(openfile, NoRegularFileIsRefusedBeforeReading) {
    scratchdir dir;
    ASSERT_EQ(mkfifo("tubo.dat", 0600), 0);
    ASSERT_EQ(mkdir("cartella.dat", 0700), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir.path() / "presa.dat").string();
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        // A FIFO without a writer: opening it would wait for ever.
        {"tubo.dat", "e' una FIFO (pipe con nome), non un file"},
        {"cartella.dat", "e' una cartella, non un file"},
        {"presa.dat", "e' un socket, non un file"},
        {"/dev/zero", "e' un dispositivo, non un file"},
        {"/dev/null", "e' un dispositivo, non un file"},
    };
    for (const auto& c : cases) {
        fault f = faultof([&] { textin::openfile(c.name); });
        EXPECT_EQ(f.code, code_denied) << c.name;
        EXPECT_EQ(f.message, std::string("impossibile leggere il file '") + c.name + "': " + c.why);
    }
    close(sock);
}

TEST(openfile, NulInTheNameIsRefusedNotCutShort) {
    scratchdir dir;
    scratchdir::write("punti.dat", "1\r\n2 3\r\n");
    fault f = faultof([] { textin::openfile(std::string("punti.dat\0x.dat", 15)); });
    EXPECT_EQ(f.code, code_nofile);
    EXPECT_EQ(f.message,
              "impossibile aprire il file 'punti.dat\\0x.dat': il nome contiene un byte NUL (mostrato "
              "come \\0), che nessun nome di file contiene");
}

TEST(openfile, SizeLimitIsInclusive) {
    scratchdir dir;
    scratchdir::write("dieci.dat", "12345\r\n789");
    EXPECT_EQ(readall(textin::openfile("dieci.dat", 10)), "12345|789|");
    fault f = faultof([] { textin::openfile("dieci.dat", 9); });
    EXPECT_EQ(f.code, code_capacity);
    EXPECT_EQ(f.message,
              "il file 'dieci.dat' e' troppo grande per un file d'ingresso (10 byte, al massimo 9): "
              "di un disegno esportare solo le curve da adattare (un layer, una parte), una lista di punti dividerla "
              "in file piu' piccoli");
}

TEST(openfile, FileLongerThanItsSizeIsBoundedWhileRead) {
    // A file of the proc file system shows size 0 and holds more: the limit
    // must hold while reading, not only by the size the system reports.
    struct stat st {};
    ASSERT_EQ(stat("/proc/self/status", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    fault f = faultof([] { textin::openfile("/proc/self/status", 100); });
    EXPECT_EQ(f.code, code_capacity);
    EXPECT_THAT(f.message, HasSubstr("(oltre 100 byte, al massimo 100)"));
    EXPECT_THAT(readall(textin::openfile("/proc/self/status")), HasSubstr("Name:"));
}

long openfiles() {
    auto fds = std::filesystem::directory_iterator("/proc/self/fd");
    return std::distance(fds, std::filesystem::directory_iterator());
}

// The sanitizers' allocators end the process instead of throwing when
// memory runs out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool throwingallocator = false;
#elif defined(__has_feature)
constexpr bool throwingallocator = !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer);
#else
constexpr bool throwingallocator = true;
#endif

// In a child whose address space is capped at what it holds now and a
// little more: opens `name` and exits 0 when that ran out of memory and left
// no descriptor open, 1 when it left one open, 2 when it did not run out,
// 3 when the cap could not be set.
[[noreturn]] void openundercap(const char* name, long long size) {
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(3);
    std::fclose(statm);
    rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64 << 20);
    rlimit lim{cap, cap};
    if (setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(3);
    long before = openfiles();
    try {
        textin::openfile(name, size);
    } catch (const std::bad_alloc&) {
        std::_Exit(openfiles() == before ? 0 : 1);
    }
    std::_Exit(2);
}

TEST(openfile, ExhaustedMemoryClosesTheFile) {
    if (!throwingallocator) GTEST_SKIP() << "the sanitizer's allocator does not throw";
    scratchdir dir;
    // 1 GiB, sparse: the buffer for it cannot be had once the address space
    // is capped below it.
    constexpr long long size = 1LL << 30;
    {
        std::FILE* f = std::fopen("grande.dat", "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(size)), 0);
        std::fclose(f);
    }
    EXPECT_EXIT(openundercap("grande.dat", size), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orbilla
