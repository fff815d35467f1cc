#include <array>
#include <cmath>

#include "driver/run.hpp"
#include "fit/engine.hpp"
#include "fit/objective.hpp"
#include "fit/search.hpp"
#include "fit/geometry.hpp"
#include "fit/units.hpp"
#include "output/dxf.hpp"
#include "text/arith.hpp"
#include "text/numwrite.hpp"
#include "text/warning.hpp"

namespace orbilla {

namespace {

constexpr real startoffset = 1.111e-05L;
constexpr int nevmax = 500;

void finalvalues(runstate& st) {
    // Every value is computed, and checked, before the block is written.
    real degree = st.par[4] * degrees;
    std::array<real, maxcurve + 1> minor{};
    for (int k = 1; k <= st.ncurve; ++k) {
        real a;
        semiaxes(st, k, a, minor[static_cast<std::size_t>(k)]);
    }
    checkarith("nel calcolo dei valori finali");
    textout& r = st.report;
    r.line("Valori finali parametri ellissi interpolanti");
    r.put("Scarto quadratico medio ").put(fmtreal(st.sqm, 12, 9)).endline();
    r.endline();
    r.put("Distanza fuoco centro ").put(fmtreal(std::fabs(st.par[1]), 14, 9)).endline();
    r.put("Delta X               ").put(fmtreal(st.par[2], 14, 9)).endline();
    r.put("Delta Y               ").put(fmtreal(st.par[3], 14, 9)).endline();
    r.put("Rotazione in gradi    ").put(fmtreal(degree, 14, 9)).endline();
    for (int k = 1; k <= st.ncurve; ++k) {
        std::size_t i = static_cast<std::size_t>(k);
        r.put("Semiasse maggiore  ").put(fmtint(k, 2)).put(" ").put(fmtreal(std::fabs(st.par[4 + i]), 14, 9)).endline();
        r.put("Semiasse minore    ").put(fmtint(k, 2)).put(" ").put(fmtreal(minor[i], 14, 9)).endline();
    }
    r.endline();
}

// A curve whose semi-major axis does not exceed the focal distance has no
// foci at that distance: the report and the drawing give it the semi-axes
// a and sqrt(c c - a a), but it is not an ellipse of the fitted family.
void warnaxes(runstate& st) {
    real c = std::fabs(st.par[1]);
    for (int k = 1; k <= st.ncurve; ++k) {
        real a = std::fabs(st.par[static_cast<std::size_t>(4 + k)]);
        if (a > c) continue;
        warn(st.warnings, "curva " + fmtint(k) + ": il semiasse maggiore " + fmtreal(a, 0, 9) +
                              " non supera la distanza centro fuoco " + fmtreal(c, 0, 9) +
                              ": e' disegnata con i semiassi del rapporto, ma non e' un'ellisse della famiglia");
    }
}

}  // namespace

void fitrun(runstate& st) {
    cleararith();
    st.par[4] = st.par[4] * pi / 180;
    for (int k = 1; k <= st.npar; ++k) st.par[static_cast<std::size_t>(k)] = st.par[static_cast<std::size_t>(k)] + startoffset;
    // A huge typed value can overflow here, before the first evaluation.
    checkarith("nella preparazione dei parametri");
    // The same RMS, console lines and faults as sqmall, kept from one
    // evaluation to the next and computed on a pool of threads started for
    // this fit.
    engine objective;
    fitsearch(st, nevmax, [&st, &objective] {
        real s;
        objective.rms(st, s);
        return s;
    });
    warnaxes(st);
    st.con.put("Scarto ").put(fmtreal(st.sqm, 14, 9)).endline();
    st.con.endline();
    for (int k = 1; k <= st.npar; ++k) st.con.line(fmtreal(st.par[static_cast<std::size_t>(k)], 14, 9));
    st.drawing = textout::create("orbilla.dxf");
    dxfopen(st.drawing);
    finalvalues(st);
}

}  // namespace orbilla
