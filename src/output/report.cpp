/*
 * Turns the point tables and the parameters into fixed-width text, one labelled value per line.
 * The blocks that derive values, progressblock and writefinal, compute them all and call
 * checkarith before their first line goes out, so a fault leaves no half-written block. The
 * functions keep no state; the order of the blocks is the caller's.
 */
#include "output/report.hpp"

#include <array>
#include <cmath>

#include "model/angles.hpp"
#include "model/arith.hpp"
#include "text/numwrite.hpp"

namespace orbilla {

namespace {

// Takes the rotation already converted and checked, so both outputs show the same number. Focus
// and axes keep the sign they have in par, unlike in writefinal.
void writeblock(textout& out, const params& par, real latest, real degree) {
    out.put("Scarto quadratico medio           ").put(fmtreal(latest, 14, 9)).endline();
    out.put("Coordinata calcolata X centro   ").put(fmtreal(par.cx(), 12, 5)).endline();
    out.put("Coordinata calcolata Y centro   ").put(fmtreal(par.cy(), 12, 5)).endline();
    out.put("Rotazione calcolata in gradi    ").put(fmtreal(degree, 12, 5)).endline();
    out.put("Distanza calcolata centro fuoco ").put(fmtreal(par.focus(), 12, 5)).endline();
    for (int k = 1; k <= par.ncurve(); ++k)
        out.put("Semiasse maggiore calcolato ").put(fmtint(k, 2)).put(" ").put(fmtreal(par.axis(k), 12, 5)).endline();
    out.endline();
}

}  // namespace

std::string approxlabel(int i) {
    switch (i) {
    case params::cxindex: return "Coordinata approssimata X centro   ";
    case params::cyindex: return "Coordinata approssimata Y centro   ";
    case params::rotationindex: return "Rotazione approssimata in gradi    ";
    case params::focusindex: return "Distanza approssimata centro fuoco ";
    // Any index that is not one of the four shared ones is taken for an axis: nshared + 1 gives
    // curve 1.
    default: return "Semiasse maggiore approssimato " + fmtint(i - params::nshared, 2) + " ";
    }
}

void writeheader(textout& r, const std::string& infile, const pointtables& pts) {
    r.line(title).line(credit).endline();
    r.put("File ingresso ").put(infile).endline();
    r.endline();
    for (int k = 1; k <= pts.ncurve(); ++k)
        r.put("Numero punti letti curva ").put(fmtint(k, 2)).put(" ").put(fmtint(pts.npt(k))).endline();
    r.endline();
    // A curve without points still gets its heading and a blank line.
    for (int k = 1; k <= pts.ncurve(); ++k) {
        r.put("Curva ").put(fmtint(k, 2)).endline();
        for (int j = 1; j <= pts.npt(k); ++j)
            r.put(fmtint(j, 4))
                .put("  X ")
                .put(fmtreal(pts.x(k, j), 12, 4))
                .put("  Y ")
                .put(fmtreal(pts.y(k, j), 12, 4))
                .endline();
        r.endline();
    }
    r.endline();
}

// The rotation goes out as it stands, without todegrees, so par must still hold it in degrees
// here; progressblock and writefinal expect radians.
void writeapprox(textout& r, const params& par) {
    // In the order the questions are asked.
    for (int i : {params::cxindex, params::cyindex, params::rotationindex, params::focusindex})
        r.put(approxlabel(i)).put(fmtreal(par[i], 12, 5)).endline();
    for (int k = 1; k <= par.ncurve(); ++k)
        r.put(approxlabel(params::axisindex(k))).put(fmtreal(par.axis(k), 12, 5)).endline();
    r.endline();
}

void progressblock(const params& par, real latest, textout& con, textout& report) {
    // The one value the block computes, checked before any of it is written:
    // a rotation beyond 2e4930 rad overflows in degrees.
    real degree = todegrees(par.rotation());
    checkarith("nel resoconto della ricerca");
    writeblock(con, par, latest, degree);
    writeblock(report, par, latest, degree);
}

void writefinal(textout& r, const params& par, real sqm) {
    // Every value is computed, and checked, before the block is written.
    real degree = todegrees(par.rotation());
    // Indexed by curve number from 1, hence the extra element; slot 0 stays unused. The minor
    // semi-axes are kept here because they must be computed before the check but are printed after
    // it.
    std::array<real, maxcurve + 1> minor{};
    for (int k = 1; k <= par.ncurve(); ++k) minor[static_cast<std::size_t>(k)] = axesof(par, k).b;
    checkarith("nel calcolo dei valori finali");
    r.line("Valori finali parametri ellissi interpolanti");
    r.put("Scarto quadratico medio ").put(fmtreal(sqm, 12, 9)).endline();
    r.endline();
    // The focal distance and, below, the major semi-axes are printed as magnitudes, since par may
    // hold them negative; drawellipse takes their absolute values too.
    r.put("Distanza fuoco centro ").put(fmtreal(std::fabs(par.focus()), 14, 9)).endline();
    r.put("Delta X               ").put(fmtreal(par.cx(), 14, 9)).endline();
    r.put("Delta Y               ").put(fmtreal(par.cy(), 14, 9)).endline();
    r.put("Rotazione in gradi    ").put(fmtreal(degree, 14, 9)).endline();
    for (int k = 1; k <= par.ncurve(); ++k) {
        r.put("Semiasse maggiore  ").put(fmtint(k, 2)).put(" ").put(fmtreal(std::fabs(par.axis(k)), 14, 9)).endline();
        r.put("Semiasse minore    ")
            .put(fmtint(k, 2))
            .put(" ")
            .put(fmtreal(minor[static_cast<std::size_t>(k)], 14, 9))
            .endline();
    }
    r.endline();
}

}  // namespace orbilla
