#include "input/readdxf.hpp"

#include "input/capacity.hpp"
#include "model/fault.hpp"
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

// False when the file ends before the polyline's SEQEND.
bool readpolyline(pointtables& pts, const std::string& name, textin& in) {
    while (!in.atend()) {
        std::string current = in.readline();
        if (current == "SEQEND") return true;
        if (current != "VERTEX") continue;
        real x = 0;
        real y = 0;
        if (readvertex(in, x, y)) addpoint(pts, name, x, y);
    }
    return false;
}

// A drawing cut short (a copy or a transfer that stopped) still gives the
// curves it holds, but the last of them, or those after it, may be missing
// points: the reading stays as it is, and a warning says so.
void warncut(textout& warnings, const std::string& name, int curve, bool seqend) {
    std::string what =
        seqend ? "la sezione ENTITIES non finisce (mancano ENDSEC ed EOF): dopo la curva " + fmtint(curve) +
                     " potrebbero mancare altre curve"
               : "l'ultima polilinea non ha SEQEND: la curva " + fmtint(curve) + " potrebbe essere incompleta";
    warn(warnings, "il file '" + shownname(name) + "' sembra troncato: " + what);
}

}  // namespace

int readdxf(pointtables& pts, const std::string& name, textout& warnings) {
    pts.clear();
    int lwpolylines = 0;
    textin in = textin::openfile(name);
    while (!in.atend())
        if (in.readline() == "ENTITIES") break;
    // The scan runs to the end of the file, past the end of the section.
    // Whether the last polyline, and the section after it, were closed
    // tells a complete drawing from a cut one.
    bool seqend = true;
    bool ended = false;
    while (!in.atend()) {
        std::string current = in.readline();
        if (current == "POLYLINE") {
            addcurve(pts, name);
            seqend = readpolyline(pts, name, in);
            ended = false;
        } else if (current == "LWPOLYLINE") {
            ++lwpolylines;
        } else if (current == "ENDSEC" || current == "EOF") {
            ended = true;
        }
    }
    // Without a point the run ends on its own fault.
    if (pts.ntot() > 0 && (!seqend || !ended)) warncut(warnings, name, pts.ncurve(), seqend);
    // Without a vertex the run ends on its fault, which names them.
    if (pts.ntot() > 0 && lwpolylines > 0)
        warn(warnings, "il file '" + shownname(name) + "' contiene anche entita' LWPOLYLINE (" + fmtint(lwpolylines) +
                           "), che non vengono lette: sono curve solo le POLYLINE");
    return lwpolylines;
}

}  // namespace orbilla
