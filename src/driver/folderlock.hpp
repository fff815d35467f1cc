// One run per working folder: the three results have fixed names, so two
// runs in one folder would mix their files. The lock is an advisory lock on
// the folder itself (flock on a descriptor of "."), so no file of its own
// appears, and the system drops it when the process ends however it ends.
#pragma once

namespace orbilla {

class folderlock {
public:
    // Takes the lock without waiting; fault 209 when another run holds it.
    // On a file system that keeps no locks, and in a folder that may not be
    // listed, the run goes on without one.
    folderlock();
    ~folderlock();
    folderlock(const folderlock&) = delete;
    folderlock& operator=(const folderlock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace orbilla
