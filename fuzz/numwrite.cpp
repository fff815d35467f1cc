// The number writer on any finite extended real, width and decimals: the
// text must have the promised form, and reading it back (by the C library
// and by the program's own reader) must give the value to the printed
// precision.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "harness.hpp"
#include "text/numwrite.hpp"
#include "text/textin.hpp"

using orbilla::real;

namespace {

constexpr int sigdigits = 18;

// x87 encodings that arithmetic never produces (unnormals, pseudo-denormals
// and pseudo-infinities) are not values the program can hold.
bool canonical(const unsigned char* b) {
    int exponent = (b[9] & 0x7f) << 8 | b[8];
    bool integerbit = (b[7] & 0x80) != 0;
    return exponent == 0 ? !integerbit : integerbit;
}

std::string trimleft(const std::string& s) { return s.substr(s.find_first_not_of(' ')); }

// Digits of the fixed text after the 18th significant one.
bool zerosbeyond18(const std::string& text) {
    int count = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') continue;
        if (count > 0 || ch != '0') ++count;
        if (count > sigdigits && ch != '0') return false;
    }
    return true;
}

void checkfixed(const std::string& body, int decimals) {
    std::size_t i = body[0] == '-' ? 1 : 0;
    std::size_t point = body.find('.');
    std::size_t intend = decimals > 0 ? point : body.size();
    fuzzing::require(intend != std::string::npos && intend > i, "no integer digits: " + body);
    for (std::size_t k = i; k < intend; ++k) fuzzing::require(body[k] >= '0' && body[k] <= '9', "not fixed: " + body);
    if (decimals > 0) {
        fuzzing::require(body.size() - point - 1 == static_cast<std::size_t>(decimals), "decimals: " + body);
        for (std::size_t k = point + 1; k < body.size(); ++k)
            fuzzing::require(body[k] >= '0' && body[k] <= '9', "not fixed: " + body);
    }
    fuzzing::require(zerosbeyond18(body), "more than 18 significant digits: " + body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return 0;
    if (!canonical(data)) return 0;
    real value;
    std::memcpy(&value, data, 10);
    if (!std::isfinite(value)) return 0;
    int width = data[10] % 41;
    int decimals = data[11] % 25;

    std::string text = orbilla::fmtreal(value, width, decimals);
    fuzzing::require(static_cast<int>(text.size()) >= width, "field cut: '" + text + "'");
    fuzzing::require(text.find_first_not_of(' ') != std::string::npos, "only blanks");
    std::string body = trimleft(text);
    fuzzing::require(static_cast<int>(text.size()) == width || text[0] != ' ', "padded beyond the width");
    fuzzing::require(body.find(' ') == std::string::npos, "blank inside the number: '" + text + "'");
    fuzzing::require((body[0] == '-') == (std::signbit(value) && value != 0) || value == 0,
                     "sign lost or invented: '" + text + "'");

    real magnitude = std::fabs(value);
    bool scientific = magnitude >= 1e36L;
    if (!scientific)
        checkfixed(body, decimals);
    else
        fuzzing::require(body.find_first_of("eE") != std::string::npos, "1e36 and above not scientific: " + body);

    if (scientific) {
        // The mantissa against the value scaled by the written power of ten,
        // so that a value near the top of the range, rounded up beyond it,
        // is still compared.
        std::size_t e = body.find_first_of("eE");
        real mantissa = std::strtold(body.substr(0, e).c_str(), nullptr);
        int exponent = std::stoi(body.substr(e + 1));
        fuzzing::require(std::fabs(mantissa) >= 1 && std::fabs(mantissa) < 10, "mantissa not in [1, 10): " + body);
        real scaled = value / std::pow(10.0L, exponent);
        real allowed = 0.5L * std::pow(10.0L, -decimals) + 1e-17L;
        fuzzing::require(std::fabs(mantissa - scaled) <= allowed * (1 + 1e-15L),
                         "mantissa off by more than the printed precision: '" + body + "'");
    } else {
        real back = std::strtold(body.c_str(), nullptr);
        // Rounding to the printed decimals, to 18 significant digits, and
        // the reading's own rounding to 64 bits.
        real scale = std::pow(10.0L, std::floor(std::log10(std::fmax(magnitude, std::fabs(back)))));
        real allowed =
            0.5L * std::pow(10.0L, -decimals) + 0.5L * scale * 1e-17L + std::ldexp(magnitude, -62) + LDBL_TRUE_MIN;
        fuzzing::require(std::fabs(back - value) <= allowed * (1 + 1e-15L),
                         "read back off by more than the printed precision: '" + body + "'");
    }

    // What the program writes, the program must read, as the C library
    // does; beyond the range of reals both refuse it.
    errno = 0;
    real back = std::strtold(body.c_str(), nullptr);
    bool beyond = errno == ERANGE && std::isinf(back);
    try {
        real own = orbilla::textin::fromstring("prova", text).readreal();
        fuzzing::require(!beyond && own == back, "program reads its own number differently: '" + body + "'");
    } catch (const orbilla::fault& f) {
        fuzzing::expectcode(f, {orbilla::code_badnumber});
        fuzzing::require(beyond, "program refuses its own number: '" + body + "'");
    }
    return 0;
}
