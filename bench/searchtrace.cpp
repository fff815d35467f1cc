// Traces the search of one run, for tools/searchreach.py: started from a
// coefficient file in the working folder, as the program runs it, it prints
// one line with the RMS at the start, the lowest RMS the search evaluated
// and at which evaluation, the RMS it ended on, the number of evaluations,
// and for the final and the lowest point whether an axis does not exceed
// the focal distance. The search is the program's own; only the evaluator
// is wrapped, so the run is the one the program would make.
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/fitrun.hpp"
#include "driver/readinput.hpp"
#include "driver/runstate.hpp"
#include "fit/fitsearch.hpp"
#include "fit/objective.hpp"
#include "model/arith.hpp"
#include "model/fault.hpp"

namespace orbilla {
namespace {

bool axisnotabovefocus(const params& par) {
    for (int k = 1; k <= par.ncurve(); ++k)
        if (std::fabs(par.axis(k)) <= std::fabs(par.focus())) return true;
    return false;
}

int trace(const std::string& coefname) {
    runstate st;
    st.infile = coefname;
    st.con = textout::memory("uscita standard");
    st.warnings = textout::memory("errore standard");
    st.pts.allocate();
    if (!readinput(st).coefloaded) {
        std::fprintf(stderr, "%s: not a coefficient file\n", coefname.c_str());
        return 2;
    }
    st.par.npar = st.pts.ncurve() + params::nshared;
    cleararith();
    searchstart(st.par);
    objectiveoptions one;
    one.threads = 1;
    objective obj(st.pts, one);
    long count = 0, bestat = 0;
    real start = 0, best = 0;
    params bestpar = st.par;
    const evaluator rms = [&] {
        real r = obj.rms(st.par, st.con);
        ++count;
        if (count == 1) start = r;
        if (count == 1 || r < best) {
            best = r;
            bestat = count;
            bestpar = st.par;
        }
        return r;
    };
    const progresswriter none = [](const params&, real) {};
    real final = fitsearch(st.par, st.pts, 500, rms, {none, st.warnings});
    std::printf("start %.21Lg best %.21Lg bestat %ld final %.21Lg evaluations %ld finalkink %d bestkink %d\n", start,
                best, bestat, final, count, axisnotabovefocus(st.par) ? 1 : 0, axisnotabovefocus(bestpar) ? 1 : 0);
    return 0;
}

}  // namespace
}  // namespace orbilla

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orbilla_searchtrace FILE.coe\n");
        return 2;
    }
    try {
        return orbilla::trace(argv[1]);
    } catch (const orbilla::fault& f) {
        std::printf("fault %d %s\n", f.code, f.message.c_str());
        return 0;
    }
}
