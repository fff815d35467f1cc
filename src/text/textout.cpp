/*
 * Gathers text in pending_ and passes it on at each flush, to a descriptor or, for a memory
 * target, to written_. A target with neither is closed, and flushing it raises EBADF even with
 * nothing pending, unless it is lossy. The descriptor has one owner, and a move hands it over.
 * Destruction writes what is left but drops errors, so a caller that must know of a failed write
 * calls close() first.
 */
#include "text/textout.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/fault.hpp"

namespace orbilla {

namespace {

// Returns 0 or the errno of the failed write.
int writeall(int fd, const std::string& text) {
    std::string::size_type done = 0;
    while (done < text.size()) {
        // A write may take only part of the text: if 4 of 10 bytes go out, the next call starts at
        // byte 4.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<std::string::size_type>(n);
    }
    return 0;
}

}  // namespace

textout textout::console() { return textout("uscita standard", STDOUT_FILENO, false); }

textout textout::errors() { return textout("errore standard", STDERR_FILENO, false, true); }

textout textout::create(const std::string& name) {
    constexpr const char* what = "impossibile creare il file";
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) raisenotfile(name, st.st_mode, what);
    // Without waiting, should the name have become a FIFO since: with no
    // reader the open fails (ENXIO) instead of blocking.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ENXIO) raisenotfile(name, S_IFIFO, what);
    if (fd < 0) raisefile(errno, name, what);
    try {
        // The name may have changed since the stat, so the check is repeated on the descriptor
        // really opened.
        if (::fstat(fd, &st) != 0) raisefile(errno, name, what);
        if (!S_ISREG(st.st_mode)) raisenotfile(name, st.st_mode, what);
        // Only the open had to be non-blocking; left set, the flag would stay on for the writes.
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) raisefile(errno, name, what);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return textout(name, fd, false);
}

textout textout::memory(std::string name) { return textout(std::move(name), -1, true); }

textout textout::closed(std::string name) { return textout(std::move(name), -1, false); }

textout::textout(textout&& other) noexcept
    : name_(std::move(other.name_)),
      fd_(other.fd_),
      memory_(other.memory_),
      lossy_(other.lossy_),
      pending_(std::move(other.pending_)),
      written_(std::move(other.written_)) {
    // Without this the moved-from object's destructor would close the descriptor its new owner is
    // using.
    other.fd_ = -1;
    other.memory_ = false;
}

textout& textout::operator=(textout&& other) noexcept {
    if (this != &other) {
        // The old target's pending text goes out and its descriptor is closed before both are
        // overwritten.
        release();
        name_ = std::move(other.name_);
        fd_ = other.fd_;
        memory_ = other.memory_;
        lossy_ = other.lossy_;
        pending_ = std::move(other.pending_);
        written_ = std::move(other.written_);
        other.fd_ = -1;
        other.memory_ = false;
    }
    return *this;
}

textout::~textout() { release(); }

void textout::release() {
    if (fd_ < 0) return;
    // The result is ignored because this runs in the destructor and in a noexcept move, where a
    // throw would end the program.
    if (!pending_.empty()) writeall(fd_, pending_);
    if (fd_ != STDOUT_FILENO && fd_ != STDERR_FILENO) ::close(fd_);
    fd_ = -1;
}

textout& textout::put(const std::string& text) {
    pending_ += text;
    return *this;
}

textout& textout::endline() {
    pending_ += "\r\n";
    flush();
    return *this;
}

void textout::flush() {
    if (memory_) {
        written_ += pending_;
    } else if (int err = fd_ < 0 ? EBADF : writeall(fd_, pending_); err && !lossy_) {
        // Cleared before raising, so that release() does not send again text that may be partly
        // written.
        pending_.clear();
        raisefile(err, name_, "impossibile scrivere");
    }
    pending_.clear();
}

void textout::close() {
    flush();
    if (memory_) {
        memory_ = false;
        return;
    }
    int fd = fd_;
    // Given up before the close: if that fails and raises, the destructor must not close the same
    // number again.
    fd_ = -1;
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO && ::close(fd) != 0)
        raisefile(errno, name_, "impossibile chiudere il file");
}

}  // namespace orbilla
