#include <array>
#include <cmath>

#include "driver/run.hpp"
#include "fit/fitsearch.hpp"
#include "fit/objective.hpp"
#include "model/angles.hpp"
#include "model/arith.hpp"
#include "output/dxfwriter.hpp"
#include "output/report.hpp"
#include "text/numwrite.hpp"
#include "text/warning.hpp"

namespace orbilla {

namespace {

constexpr real startoffset = 1.111e-05L;
constexpr int nevmax = 500;

void finalvalues(textout& r, const params& par, real sqm) {
    // Every value is computed, and checked, before the block is written.
    real degree = todegrees(par.rotation());
    std::array<real, maxcurve + 1> minor{};
    for (int k = 1; k <= par.ncurve(); ++k) minor[static_cast<std::size_t>(k)] = axesof(par, k).b;
    checkarith("nel calcolo dei valori finali");
    r.line("Valori finali parametri ellissi interpolanti");
    r.put("Scarto quadratico medio ").put(fmtreal(sqm, 12, 9)).endline();
    r.endline();
    r.put("Distanza fuoco centro ").put(fmtreal(std::fabs(par.focus()), 14, 9)).endline();
    r.put("Delta X               ").put(fmtreal(par.cx(), 14, 9)).endline();
    r.put("Delta Y               ").put(fmtreal(par.cy(), 14, 9)).endline();
    r.put("Rotazione in gradi    ").put(fmtreal(degree, 14, 9)).endline();
    for (int k = 1; k <= par.ncurve(); ++k) {
        r.put("Semiasse maggiore  ").put(fmtint(k, 2)).put(" ").put(fmtreal(std::fabs(par.axis(k)), 14, 9)).endline();
        r.put("Semiasse minore    ").put(fmtint(k, 2)).put(" ").put(fmtreal(minor[static_cast<std::size_t>(k)], 14, 9)).endline();
    }
    r.endline();
}

// A curve whose semi-major axis does not exceed the focal distance has no
// foci at that distance: the report and the drawing give it the semi-axes
// a and sqrt(c c - a a), but it is not an ellipse of the fitted family.
void warnaxes(textout& warnings, const params& par) {
    real c = std::fabs(par.focus());
    for (int k = 1; k <= par.ncurve(); ++k) {
        real a = std::fabs(par.axis(k));
        if (a > c) continue;
        warn(warnings, "curva " + fmtint(k) + ": il semiasse maggiore " + fmtreal(a, 0, 9) +
                           " non supera la distanza centro fuoco " + fmtreal(c, 0, 9) +
                           ": e' disegnata con i semiassi del rapporto, ma non e' un'ellisse della famiglia");
    }
}

}  // namespace

void fitrun(runstate& st) {
    cleararith();
    st.par.rotation() = toradians(st.par.rotation());
    for (int i = 1; i <= st.par.npar; ++i) st.par[i] = st.par[i] + startoffset;
    // A huge typed value can overflow here, before the first evaluation.
    checkarith("nella preparazione dei parametri");
    // The same RMS, console lines and faults as sqmall, kept from one
    // evaluation to the next and computed on a pool of threads started for
    // this fit.
    objective obj(st.pts);
    const progresswriter progress = [&st](const params& par, real latest) {
        progressblock(par, latest, st.con, st.report);
    };
    st.sqm = fitsearch(st.par, st.pts, nevmax, [&st, &obj] { return obj.rms(st.par, st.con); },
                       {progress, st.warnings});
    warnaxes(st.warnings, st.par);
    st.con.put("Scarto ").put(fmtreal(st.sqm, 14, 9)).endline();
    st.con.endline();
    for (int i = 1; i <= st.par.npar; ++i) st.con.line(fmtreal(st.par[i], 14, 9));
    st.drawing = textout::create("orbilla.dxf");
    dxfopen(st.drawing);
    finalvalues(st.report, st.par, st.sqm);
}

}  // namespace orbilla
