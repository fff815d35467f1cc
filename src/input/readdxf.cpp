#include "input/readdxf.hpp"

#include "input/capacity.hpp"
#include "text/numwrite.hpp"
#include "text/textin.hpp"
#include "text/warning.hpp"

namespace orbilla {

namespace {

// The group code 10 right-aligned in three characters, as classic DXF
// writes it; what follows on the line is not looked at.
bool code10(const std::string& line) { return line.compare(0, 3, " 10") == 0; }

// One vertex: the lines up to a group-code-10 line, X on the next line, the
// line after it (the code of Y) skipped, then Y. False when the file ends
// before both were read: that vertex is dropped.
bool readvertex(textin& in, real& x, real& y) {
    for (;;) {
        if (in.atend()) return false;
        if (code10(in.readline())) break;
    }
    if (!in.hasnumber()) return false;
    x = in.readreal();
    in.skipline();
    if (in.atend()) return false;
    in.skipline();
    if (!in.hasnumber()) return false;
    y = in.readreal();
    in.skipline();
    return true;
}

void readpolyline(pointtables& pts, const std::string& name, textin& in) {
    while (!in.atend()) {
        std::string current = in.readline();
        if (current == "SEQEND") return;
        if (current != "VERTEX") continue;
        real x = 0;
        real y = 0;
        if (readvertex(in, x, y)) addpoint(pts, name, x, y);
    }
}

}  // namespace

int readdxf(pointtables& pts, const std::string& name, textout& warnings) {
    pts.clear();
    int lwpolylines = 0;
    textin in = textin::openfile(name);
    while (!in.atend())
        if (in.readline() == "ENTITIES") break;
    // The scan runs to the end of the file, past the end of the section.
    while (!in.atend()) {
        std::string current = in.readline();
        if (current == "POLYLINE") {
            addcurve(pts, name);
            readpolyline(pts, name, in);
        } else if (current == "LWPOLYLINE") {
            ++lwpolylines;
        }
    }
    // Without a vertex the run ends on its fault, which names them.
    if (pts.ntot() > 0 && lwpolylines > 0)
        warn(warnings, "il file '" + name + "' contiene anche entita' LWPOLYLINE (" + fmtint(lwpolylines) +
                           "), che non vengono lette: sono curve solo le POLYLINE");
    return lwpolylines;
}

}  // namespace orbilla
