#include "driver/folderlock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "model/fault.hpp"

namespace orbilla {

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
    ::close(fd);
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
