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

textin textin::openfile(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) raisefile(errno, name, "impossibile aprire il file");
    textin in(name, -1);
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        raisefile(EISDIR, name, "impossibile leggere il file");
    }
    char buf[chunk];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            raisefile(err, name, "impossibile leggere il file");
        }
        if (n == 0) break;
        in.buf_.append(buf, static_cast<std::size_t>(n));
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
    if (ch != endofinput) ++pos_;
    return ch;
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
    for (int ch = peek(); ch != endofinput && !separator(ch); ch = peek()) text += static_cast<char>(get());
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
    std::string where = console_ ? name_ : "file '" + name_ + "'";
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
