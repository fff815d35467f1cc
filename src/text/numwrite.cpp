/*
 * Turns whole and real numbers into padded text. A real is first printed in full in fixed notation
 * and its digits are counted; only when there are more than 18 is the text built again from an
 * 18-digit scientific rendering. Magnitudes from 1e36 skip both steps. Padding comes last on each
 * path and never shortens the text.
 */
#include "text/numwrite.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

namespace orbilla {

namespace {

constexpr int sigdigits = 18;

std::string printfd(const char* format, int decimals, real value) {
    // The first call only measures, so the buffer fits text of whatever length; the extra byte
    // takes the closing NUL.
    int n = std::snprintf(nullptr, 0, format, decimals, value);
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), format, decimals, value);
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string padleft(std::string s, int width) {
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

// Digits from the first non-zero one to the last decimal written.
int significant(const std::string& fixed) {
    int count = 0;
    bool started = false;
    for (char ch : fixed) {
        if (ch < '0' || ch > '9') continue;
        if (ch != '0') started = true;
        if (started) ++count;
    }
    return count;
}

// The value rounded to 18 significant digits, written in fixed notation
// with `decimals` decimals, every digit beyond the 18th as 0.
std::string fixed18(real value, int decimals) {
    std::string e = printfd("%.*Le", sigdigits - 1, value);  // [-]d.ddd...e±XX
    bool negative = e[0] == '-';
    std::string digits;
    std::string::size_type pos = negative ? 1 : 0;
    for (; e[pos] != 'e'; ++pos)
        if (e[pos] != '.') digits += e[pos];
    // Read after the rounding, so a carry from 9.99... to 1.00...e+01 is already in the exponent.
    int exponent = std::stoi(e.substr(pos + 1));
    auto digitat = [&](int power) {
        // 2^70 = 1180591620717411303424 has exponent 21: power 4 takes index 17, the last digit
        // kept, and powers 3 to 0 give 0, hence 1180591620717411300000. Below 1, negative indexes
        // supply the leading zeros.
        int index = exponent - power;
        return index >= 0 && index < sigdigits ? digits[static_cast<std::size_t>(index)] : '0';
    };
    std::string out = negative ? "-" : "";
    for (int power = exponent > 0 ? exponent : 0; power >= 0; --power) out += digitat(power);
    if (decimals > 0) {
        out += '.';
        for (int power = -1; power >= -decimals; --power) out += digitat(power);
    }
    return out;
}

}  // namespace

std::string fmtint(long long value, int width) { return padleft(std::to_string(value), width); }

std::string fmtreal(real value, int width, int decimals) {
    if (std::fabs(value) >= 1e36L) return padleft(printfd("%.*Le", decimals, value), width);
    std::string fixed = printfd("%.*Lf", decimals, value);
    if (significant(fixed) > sigdigits) fixed = fixed18(value, decimals);
    return padleft(std::move(fixed), width);
}

}  // namespace orbilla
