#include "driver/fitrun.hpp"

#include <cmath>

#include "fit/fitsearch.hpp"
#include "fit/objective.hpp"
#include "fit/sqmall.hpp"
#include "model/angles.hpp"
#include "model/arith.hpp"
#include "output/report.hpp"
#include "text/numwrite.hpp"
#include "text/warning.hpp"

namespace orbilla {

namespace {

constexpr real startoffset = 1.111e-05L;
constexpr int nevmax = 500;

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

void searchstart(params& par) {
    par.rotation() = toradians(par.rotation());
    for (int i = 1; i <= par.npar; ++i) par[i] = par[i] + startoffset;
    // A huge typed value can overflow here, before the first evaluation.
    checkarith("nella preparazione dei parametri");
}

real fitrun(runstate& st) {
    cleararith();
    searchstart(st.par);
#if defined(ORBILLA_PLAIN_FIT)
    // The benchmarks' build of the program (orbilla_plain): the whole run
    // with the plain sequential pass, which the fast one is measured against.
    const evaluator rms = [&st] { return sqmall(st.pts, st.par, st.con); };
#else
    // The same RMS, console lines and faults as sqmall, kept from one
    // evaluation to the next and computed on a pool of threads started for
    // this fit.
    objective obj(st.pts);
    const evaluator rms = [&st, &obj] { return obj.rms(st.par, st.con); };
#endif
    const progresswriter progress = [&st](const params& par, real latest) {
        progressblock(par, latest, st.con, st.report);
    };
    real sqm = fitsearch(st.par, st.pts, nevmax, rms, {progress, st.warnings});
    warnaxes(st.warnings, st.par);
    return sqm;
}

}  // namespace orbilla
