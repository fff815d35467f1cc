// A strict reader of the drawing's text for the tests: it splits CR LF lines
// and takes POINT and LINE entities apart group by group, failing the test
// on any line that is not in the exact form the drawing uses.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model/real.hpp"

namespace orbilla::testing {

struct dxfentity {
    std::string type;
    std::string layer;
    std::string colour;  // the colour line as written, 6 characters
    // x1, y1, z1 and, for a LINE, x2, y2, z2, as parsed from their lines.
    std::vector<real> coord;
    std::vector<std::string> coordlines;  // the coordinate lines as written
};

// Every line must end in CR LF; a bare CR or LF anywhere is a failure.
inline std::vector<std::string> splitcrlf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text does not end in CR LF: '" << text.substr(start) << "'";
            break;
        }
        std::string line = text.substr(start, end - start);
        if (line.find_first_of("\r\n") != std::string::npos) ADD_FAILURE() << "stray CR or LF in '" << line << "'";
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

inline real coordvalue(const std::string& line) {
    char* end = nullptr;
    real v = std::strtold(line.c_str(), &end);
    EXPECT_TRUE(end != line.c_str() && *end == '\0') << "not a number: '" << line << "'";
    return v;
}

// The text must consist of POINT and LINE entities only.
inline std::vector<dxfentity> readentities(const std::string& text) {
    std::vector<std::string> l = splitcrlf(text);
    std::vector<dxfentity> out;
    std::size_t i = 0;
    auto expect = [&](const char* want) {
        if (i >= l.size()) {
            ADD_FAILURE() << "text ends where '" << want << "' was due";
            return false;
        }
        if (l[i] != want) {
            ADD_FAILURE() << "line " << i + 1 << ": '" << l[i] << "', want '" << want << "'";
            return false;
        }
        ++i;
        return true;
    };
    auto take = [&]() { return i < l.size() ? l[i++] : std::string("<end>"); };
    while (i < l.size()) {
        dxfentity e;
        if (!expect("  0")) break;
        e.type = take();
        if (e.type != "POINT" && e.type != "LINE") {
            ADD_FAILURE() << "unexpected entity '" << e.type << "'";
            break;
        }
        if (!expect("  8")) break;
        e.layer = take();
        if (!expect(" 62")) break;
        e.colour = take();
        const char* codes[2][3] = {{" 10", " 20", " 30"}, {" 11", " 21", " 31"}};
        int points = e.type == "LINE" ? 2 : 1;
        bool ok = true;
        for (int p = 0; p < points && ok; ++p)
            for (int g = 0; g < 3 && ok; ++g) {
                ok = expect(codes[p][g]);
                if (!ok) break;
                std::string value = take();
                e.coordlines.push_back(value);
                e.coord.push_back(coordvalue(value));
            }
        if (!ok) break;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace orbilla::testing
