#include <csignal>

#include "driver/run.hpp"

int main() {
    // A closed console then fails its write with EPIPE, which ends the run
    // through the fatal-error exit instead of killing it unreported.
    std::signal(SIGPIPE, SIG_IGN);
    orbilla::runstate st;
    return orbilla::runmain(st);
}
