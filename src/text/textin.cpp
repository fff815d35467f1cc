#include "text/textin.hpp"

#include <cerrno>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/fault.hpp"

namespace orbilla {

namespace {

constexpr int endofinput = -1;
constexpr int ctrlz = 26;
constexpr std::size_t chunk = 65536;

bool separator(int ch) { return ch <= 32 || ch == 127; }
bool digit(char ch) { return ch >= '0' && ch <= '9'; }

std::string::size_type digitsfrom(const std::string& s, std::string::size_type i) {
    while (i < s.size() && digit(s[i])) ++i;
    return i;
}

// Optional sign, digits with an optional point, optional exponent.
bool realsyntax(const std::string& s) {
    std::string::size_type i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::string::size_type start = i;
    i = digitsfrom(s, i);
    std::string::size_type before = i - start;
    std::string::size_type after = 0;
    if (i < s.size() && s[i] == '.') {
        std::string::size_type f = i + 1;
        i = digitsfrom(s, f);
        after = i - f;
    }
    if (before + after == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::string::size_type e = i;
        i = digitsfrom(s, i);
        if (i == e) return false;
    }
    return i == s.size();
}

bool intsyntax(const std::string& s) {
    std::string::size_type i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::string::size_type start = i;
    i = digitsfrom(s, i);
    return i > start && i == s.size();
}

}  // namespace

namespace {

// A name that is no regular file is refused before a byte is read: a FIFO
// without a writer would wait for ever, a device such as /dev/zero never
// ends.
void refusenonfile(const std::string& name, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) raisenotfile(name, st.st_mode, "impossibile leggere il file");
}

[[noreturn]] void refuselarge(const std::string& name, long long size, long long limit) {
    raise(code_capacity, "il file '" + shownname(name) + "' e' troppo grande per un file d'ingresso (" +
                             (size > limit ? std::to_string(size) : "oltre " + std::to_string(limit)) +
                             " byte, al massimo " + std::to_string(limit) +
                             "): di un disegno esportare solo le curve da adattare (un layer, una parte), una lista di "
                             "punti dividerla in file piu' piccoli");
}

}  // namespace

textin textin::openfile(const std::string& name, long long limit) {
    // The system would open the name up to its NUL: another file.
    if (name.find('\0') != std::string::npos)
        raise(code_nofile, "impossibile aprire il file '" + shownname(name) +
                               "': il nome contiene un byte NUL (mostrato come \\0), che nessun nome di file contiene");
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) refusenonfile(name, st);
    textin in(name, -1);
    // Without waiting, should the name have become a FIFO since.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) raisefile(errno, name, "impossibile aprire il file");
    try {
        if (fstat(fd, &st) != 0) raisefile(errno, name, "impossibile leggere il file");
        refusenonfile(name, st);
        if (st.st_size > limit) refuselarge(name, st.st_size, limit);
        in.buf_.reserve(static_cast<std::size_t>(st.st_size));
        // A file that grows while it is read is still bounded.
        char buf[chunk];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) raisefile(errno, name, "impossibile leggere il file");
            if (n == 0) break;
            in.buf_.append(buf, static_cast<std::size_t>(n));
            if (static_cast<long long>(in.buf_.size()) > limit) refuselarge(name, -1, limit);
        }
    } catch (...) {
        // Running out of memory for a large file must not leave it open.
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) raisefile(errno, name, "impossibile chiudere il file");
    return in;
}

textin textin::console() { return textin("ingresso standard", STDIN_FILENO); }

textin textin::fromstring(std::string name, std::string data) {
    textin in(std::move(name), -1);
    in.buf_ = std::move(data);
    return in;
}

bool textin::fill() {
    if (fd_ < 0) return false;
    buf_.erase(0, pos_);
    pos_ = 0;
    char buf[chunk];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) raisefile(errno, name_, "impossibile leggere");
        if (n == 0) {
            fd_ = -1;
            return false;
        }
        buf_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
}

int textin::peek() {
    if (ended_) return endofinput;
    if (pos_ >= buf_.size() && !fill()) {
        ended_ = true;
        return endofinput;
    }
    auto ch = static_cast<unsigned char>(buf_[pos_]);
    if (ch == ctrlz) {
        ended_ = true;
        return endofinput;
    }
    return ch;
}

int textin::get() {
    int ch = peek();
    if (ch == endofinput) return ch;
    ++pos_;
    if (console_) countline(ch);
    return ch;
}

// A file is bounded when it is opened; the console is not. Counted byte by
// byte, separators included, so that skipping blanks or NULs is bounded too.
void textin::countline(int ch) {
    if (ch == '\n' || ch == '\r') {
        linebytes_ = 0;
        return;
    }
    if (++linebytes_ > maxanswerbytes)
        raise(code_capacity, "riga di oltre " + std::to_string(maxanswerbytes) +
                                 " byte in ingresso standard, piu' lunga di qualunque risposta (un nome di file, un "
                                 "numero)");
}

bool textin::atend() { return peek() == endofinput; }

std::string textin::readline() {
    std::string text;
    for (;;) {
        int ch = get();
        if (ch == endofinput) return text;
        if (ch == '\n') break;
        if (ch == '\r') {
            if (peek() == '\n') get();
            break;
        }
        text += static_cast<char>(ch);
    }
    ++line_;
    return text;
}

void textin::skipline() { readline(); }

bool textin::hasnumber() {
    for (;;) {
        int ch = peek();
        if (ch == endofinput) return false;
        if (!separator(ch)) return true;
        get();
        if (ch == '\n' || (ch == '\r' && peek() != '\n')) ++line_;
    }
}

std::string textin::token() {
    std::string text;
    for (int ch = peek(); ch != endofinput && !separator(ch); ch = peek()) {
        text += static_cast<char>(get());
    }
    return text;
}

void textin::badtoken(const std::string& token, long line) {
    // The rest of a bad answer is discarded with it, so that the wait for
    // RETURN of the fatal-error exit waits for a new line, not the end of
    // this one.
    if (console_) {
        try {
            skipline();
        } catch (const fault&) {
        }
    }
    std::string shown = token.size() > 40 ? token.substr(0, 40) + "..." : token;
    std::string where = console_ ? name_ : "file '" + shownname(name_) + "'";
    raise(code_badnumber, "numero non valido '" + shown + "' in " + where + ", riga " + std::to_string(line));
}

real textin::readreal() {
    if (!hasnumber()) return 0;
    long line = line_;
    std::string text = token();
    if (!realsyntax(text)) badtoken(text, line);
    // The conversion must not leave flags behind that would later read as
    // an arithmetic fault of the fit.
    std::fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    errno = 0;
    real value = std::strtold(text.c_str(), nullptr);
    bool overflow = errno == ERANGE && (value == HUGE_VALL || value == -HUGE_VALL);
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
    if (overflow) badtoken(text, line);
    return value;
}

int textin::readint() {
    if (!hasnumber()) return 0;
    long line = line_;
    std::string text = token();
    if (!intsyntax(text)) badtoken(text, line);
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) badtoken(text, line);
    return static_cast<int>(value);
}

}  // namespace orbilla
