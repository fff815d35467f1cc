#include "driver/folderlock.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/fault.hpp"

namespace orbilla {

namespace {

bool samefolder(int a, int b) {
    struct stat sa {
    }, sb{};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISDIR(sb.st_mode) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A program that runs this one in its folder (the companion) holds the lock
// for its whole job and hands it on as a descriptor of the folder left open
// across exec. Only such a descriptor counts (one this process opened for
// itself closes on exec), and only when it holds the lock already: the
// lock of another descriptor can be taken through it only by its holder,
// so that no lock outlives this run in a descriptor of someone else.
bool heldbyparent(int folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        char* rest = nullptr;
        long fd = std::strtol(it->path().filename().c_str(), &rest, 10);
        if (*rest != '\0' || fd <= STDERR_FILENO || fd == folder) continue;
        int n = static_cast<int>(fd);
        int flags = ::fcntl(n, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) != 0 || !samefolder(folder, n)) continue;
        if (::flock(n, LOCK_EX | LOCK_NB) == 0) return true;
    }
    return false;
}

}  // namespace

folderlock::folderlock() {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be written but not listed cannot be opened to hold
    // the lock: the run goes on without one rather than refuse a folder it
    // can work in.
    if (fd < 0 && errno == EACCES) return;
    if (fd < 0) raisefile(errno, ".", "impossibile bloccare la cartella di lavoro");
    // A closed standard input or output keeps its number free, so that the
    // console fails on it as closed (EBADF) instead of reading the folder.
    if (fd <= STDERR_FILENO) {
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        int err = errno;
        ::close(fd);
        if (moved < 0) raisefile(err, ".", "impossibile bloccare la cartella di lavoro");
        fd = moved;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return;
    }
    int err = errno;
    bool handedon = err == EWOULDBLOCK && heldbyparent(fd);
    ::close(fd);
    if (handedon) return;
    if (err == EWOULDBLOCK)
        raise(code_busyfolder,
              "un'altra esecuzione del programma sta scrivendo in questa cartella: attendere che "
              "finisca, o eseguire il programma in un'altra cartella");
    // A file system without locks (ENOLCK, EOPNOTSUPP, EINVAL) cannot hold
    // one: the run goes on as it did before there was a lock.
    if (err != ENOLCK && err != EOPNOTSUPP && err != EINVAL)
        raisefile(err, ".", "impossibile bloccare la cartella di lavoro");
}

folderlock::~folderlock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace orbilla
