// The number and line reader on any bytes. Two modes compare it with an
// independent tokeniser (every token a real, or every token a whole
// number); the mixed mode interleaves lines and numbers and checks that the
// reader always moves on and never returns a value that is not finite.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <vector>

#include "harness.hpp"
#include "text/textin.hpp"

using orbilla::real;

namespace {

bool separator(unsigned char ch) { return ch <= 32 || ch == 127; }

// The tokens a number reader must meet, up to the first Ctrl-Z.
std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (unsigned char ch : text) {
        if (ch == 26) break;
        if (separator(ch)) {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(ch);
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

void realmode(const std::string& text) {
    static const std::regex realtoken("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?");
    orbilla::textin in = orbilla::textin::fromstring("prova", text);
    for (const std::string& t : tokens(text)) {
        bool valid = std::regex_match(t, realtoken);
        real expected = 0;
        if (valid) {
            errno = 0;
            expected = std::strtold(t.c_str(), nullptr);
            if (errno == ERANGE && std::isinf(expected)) valid = false;
        }
        try {
            real got = in.readreal();
            fuzzing::require(valid, "token accepted as a real: '" + t + "'");
            fuzzing::require(got == expected, "real read as another value: '" + t + "'");
        } catch (const orbilla::fault& f) {
            fuzzing::expectcode(f, {orbilla::code_badnumber});
            fuzzing::require(!valid, "real rejected: '" + t + "'");
            return;
        }
    }
    // Past the last token a number reads as 0, and the input is at its end.
    fuzzing::require(in.readreal() == 0 && in.atend(), "input left after the last token");
}

void intmode(const std::string& text) {
    static const std::regex whole("[+-]?[0-9]+");
    orbilla::textin in = orbilla::textin::fromstring("prova", text);
    for (const std::string& t : tokens(text)) {
        bool valid = std::regex_match(t, whole);
        long long expected = 0;
        if (valid) {
            errno = 0;
            expected = std::strtoll(t.c_str(), nullptr, 10);
            if (errno == ERANGE || expected < INT_MIN || expected > INT_MAX) valid = false;
        }
        try {
            int got = in.readint();
            fuzzing::require(valid, "token accepted as a whole number: '" + t + "'");
            fuzzing::require(got == expected, "whole number read as another value: '" + t + "'");
        } catch (const orbilla::fault& f) {
            fuzzing::expectcode(f, {orbilla::code_badnumber});
            fuzzing::require(!valid, "whole number rejected: '" + t + "'");
            return;
        }
    }
    fuzzing::require(in.readint() == 0 && in.atend(), "input left after the last token");
}

void mixedmode(const std::uint8_t* program, const std::string& text) {
    orbilla::textin in = orbilla::textin::fromstring("prova", text);
    long lineends = 0;
    for (char ch : text) lineends += ch == '\r' || ch == '\n';
    std::size_t steps = 0;
    try {
        while (!in.atend()) {
            // Each step takes at least one byte, so the loop ends.
            fuzzing::require(++steps <= text.size() + 1, "reader does not move on");
            switch (program[steps % 4] % 4) {
            case 0: fuzzing::require(std::isfinite(in.readreal()), "real not finite"); break;
            case 1: in.readint(); break;
            case 2: {
                std::string line = in.readline();
                fuzzing::require(line.find_first_of("\r\n\x1a") == std::string::npos, "line end inside a line");
                break;
            }
            default:
                if (in.hasnumber()) fuzzing::require(!in.atend(), "number announced at the end");
                in.skipline();
                break;
            }
            fuzzing::require(in.line() >= 1 && in.line() <= lineends + 1, "line count beyond the line ends");
        }
    } catch (const orbilla::fault& f) {
        fuzzing::expectcode(f, {orbilla::code_badnumber});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    switch (data[0] % 3) {
    case 0: realmode(std::string(bytes + 1, size - 1)); break;
    case 1: intmode(std::string(bytes + 1, size - 1)); break;
    default: mixedmode(data + 1, std::string(bytes + 5, size - 5)); break;
    }
    return 0;
}
