#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "driver/runmain.hpp"

int main() {
    // A closed console then fails its write with EPIPE, which ends the run
    // through the fatal-error exit instead of killing it unreported.
    std::signal(SIGPIPE, SIG_IGN);
    // With standard error closed the report would be created under its
    // number and receive the warnings; /dev/null takes the number instead,
    // and the warnings are lost as they would be on a closed stream.
    if (fcntl(STDERR_FILENO, F_GETFD) == -1 && errno == EBADF) {
        int fd = open("/dev/null", O_WRONLY);
        // A closed standard input or output keeps its own number free.
        if (fd >= 0 && fd != STDERR_FILENO) {
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
    }
    orbilla::runstate st;
    return orbilla::runmain(st);
}
