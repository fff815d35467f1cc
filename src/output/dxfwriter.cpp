/*
 * Writes POINT and LINE entities as pairs of text lines, a group code and then its value. Nothing
 * here remembers what has been written, so the caller must put dxfopen before the first entity and
 * dxfclose after the last.
 */
#include "output/dxfwriter.hpp"

#include "text/numwrite.hpp"

namespace orbilla {

namespace {

void group(textout& d, int code, const std::string& value) { d.line(fmtint(code, 3)).line(value); }

void entity(textout& d, const char* type, const std::string& layer, int colour) {
    group(d, 0, type);
    group(d, 8, layer);
    group(d, 62, fmtint(colour, 6));
}

}  // namespace

void dxfcoord(textout& d, int offset, real x, real y) {
    group(d, 10 + offset, fmtreal(x, 16, 11));
    group(d, 20 + offset, fmtreal(y, 16, 11));
    group(d, 30 + offset, fmtreal(0, 16, 11));
}

void dxfpoint(textout& d, const std::string& layer, int colour, real x, real y) {
    entity(d, "POINT", layer, colour);
    dxfcoord(d, 0, x, y);
}

void dxfline(textout& d, const std::string& layer, int colour, real x1, real y1, real x2, real y2) {
    entity(d, "LINE", layer, colour);
    dxfcoord(d, 0, x1, y1);
    // Offset 1 gives the end point codes 11, 21 and 31, apart from the start's 10, 20 and 30.
    dxfcoord(d, 1, x2, y2);
}

void dxfopen(textout& d) {
    group(d, 0, "SECTION");
    group(d, 2, "ENTITIES");
}

void dxfclose(textout& d) {
    group(d, 0, "ENDSEC");
    group(d, 0, "EOF");
}

}  // namespace orbilla
