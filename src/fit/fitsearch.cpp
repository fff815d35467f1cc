#include "fit/fitsearch.hpp"

#include <array>
#include <cfloat>
#include <cmath>
#include <utility>

#include "model/arith.hpp"
#include "text/numwrite.hpp"
#include "text/warning.hpp"

namespace orbilla {

namespace {

constexpr int runlength = 10;
constexpr real enlarge = 10;
constexpr real stoptolerance = 1e-10L;
constexpr int maxblocks = 1000;
constexpr const char* searchstep = "nella ricerca dei parametri";
// A search started on the optimum ends a few parts in 1e9 above it, where
// its last trial happens to fall; an end above the start by more than this
// part of it is a search that left a better point for a worse one.
constexpr real abovestart = 1e-6L;

struct search {
    params& par;
    const pointtables& pts;
    int nevmax;
    const evaluator& rms;
    searchoutput out;
    std::array<real, maxpar + 1> step{};
    int nev = 0;
    int nrep = 0;
    real sqmprev = 0;
    bool firstcheck = true;
    bool stop = false;
    real latest = 0;
    real sqm = 0;
    // The first evaluation, and the lowest one with its point: the search
    // itself keeps no copy of par, only the ending below needs them.
    bool started = false;
    real startrms = 0;
    real bestrms = 0;
    params best{};

    // The search's own steps are checked before each evaluation, as a trap
    // would stop them: a move that faulted ends the run before the
    // evaluation writes anything, and the progress block that follows an
    // evaluation shows only checked values.
    real evaluate() {
        checkarith(searchstep);
        latest = rms();
        // Strict: of equal values the earliest point is kept.
        if (!started || latest < bestrms) {
            if (!started) startrms = latest;
            started = true;
            bestrms = latest;
            best = par;
        }
        return latest;
    }

    // Stops as a progress check would, on the last evaluation.
    void halt() {
        sqm = latest;
        stop = true;
    }

    // A stop at a range guard ends the search on a trial point, wherever it
    // lies: the user must not take it for a minimum.
    void guard(int i, const char* what) {
        halt();
        warn(out.warnings,
             "la ricerca si e' fermata sul parametro " + fmtint(i) + " (" + params::name(i) + "): " + what +
                 " uscirebbe dall'intervallo dei numeri reali estesi; i valori finali non sono un minimo");
    }

    // A progress check: the first records the RMS; a later one stops the
    // search (settled, or maxblocks blocks written) or has a block written.
    void fitreport() {
        if (firstcheck) {
            firstcheck = false;
            sqmprev = latest;
            nev = 0;
            return;
        }
        real d = sqmprev - latest;
        bool settled = d >= 0 && d < stoptolerance;
        if (settled || nrep >= maxblocks) {
            halt();
            if (!settled)
                warn(out.warnings, "la ricerca si e' fermata dopo " + fmtint(maxblocks) +
                                       " blocchi di avanzamento, non perche' lo scarto avesse smesso di migliorare; "
                                       "i valori finali non sono un minimo");
            return;
        }
        if (latest < sqmprev) sqmprev = latest;
        nev = 0;
        ++nrep;
        out.progress(par, latest);
    }

    // Moves par[i] by h unless that leaves the range of reals; only a move
    // away from zero can.
    bool move(int i, real& p, real h) {
        if (std::signbit(p) == std::signbit(h) && std::fabs(h) > LDBL_MAX - std::fabs(p)) {
            guard(i, "il suo valore");
            return false;
        }
        p += h;
        return true;
    }

    // A stepping evaluation counts towards the next progress check; true
    // when that check stopped the search.
    bool counted() {
        ++nev;
        if (nev != nevmax) return false;
        fitreport();
        return stop;
    }

    // The parabola through (p - 2h, f0), (p - h, f1), (p, f2), f2 above f1:
    // par[i] to its vertex and the step scaled by the steps it took. False
    // when that would leave the range of reals, and the search stops.
    bool vertex(int i, real f0, real f1, real f2, real h, int nstep) {
        real t = (f0 - f1) / (f2 - f1) + 1;
        t = 1 / t + 0.5L;
        real& s = step[static_cast<std::size_t>(i)];
        // The step is multiplied by nstep before the division by 5, and h by
        // up to 1.5: near the top of the range either product could
        // overflow, so stop on this trial instead. (LDBL_MAX / t itself would
        // overflow for t below 1.)
        if (std::fabs(s) > LDBL_MAX / nstep || (t > 1 && std::fabs(h) > LDBL_MAX / t)) {
            guard(i, "il suo passo");
            return false;
        }
        par[i] = par[i] - h * t;
        s = s * nstep / 5;
        return true;
    }

    // Ten steps without a bracket: the step of par[i] ten times larger.
    // False when that would leave the range of reals, and the search stops.
    bool enlargestep(int i) {
        real& s = step[static_cast<std::size_t>(i)];
        if (std::fabs(s) > LDBL_MAX / enlarge) {
            guard(i, "il suo passo");
            return false;
        }
        s = s * enlarge;
        return true;
    }

    enum class sweep { bracketed, enlarged, stopped };

    // From where par[i] stands: a probe one step on, turned back when the
    // RMS does not fall, then steps that way until the RMS rises above the
    // probe's, or up to runlength steps.
    sweep sweepfrom(int i) {
        real& p = par[i];
        real f0 = evaluate();
        real h = step[static_cast<std::size_t>(i)];
        if (!move(i, p, h)) return sweep::stopped;
        real f1 = evaluate();
        // Ties reverse too; the probe is stepped back, not restored.
        if (!(f1 < f0)) {
            h = -h;
            p += h;
            std::swap(f0, f1);
        }
        for (int nstep = 1;; ++nstep) {
            if (!move(i, p, h)) return sweep::stopped;
            real f2 = evaluate();
            if (counted()) return sweep::stopped;
            if (f2 > f1) return vertex(i, f0, f1, f2, h, nstep) ? sweep::bracketed : sweep::stopped;
            if (nstep == runlength) return enlargestep(i) ? sweep::enlarged : sweep::stopped;
        }
    }

    // Sweeps again from where the last one ended, with its larger step,
    // until one brackets the minimum or the search stops.
    void linesearch(int i) {
        while (sweepfrom(i) == sweep::enlarged) {
        }
    }

    // The semi-major axis of a curve without points cannot change the RMS:
    // its line search could never bracket, so it is left alone.
    bool inert(int i) const { return i > params::nshared && pts.npt(i - params::nshared) <= 0; }

    void run() {
        for (int i = 1; i <= par.npar; ++i) step[static_cast<std::size_t>(i)] = par[i] / 10;
        while (!stop)
            for (int i = 1; i <= par.npar && !stop; ++i)
                if (!inert(i)) linesearch(i);
    }

    // The search ends on a trial point, which is in general a little above
    // the lowest one seen, and that is kept as it is. Ending above the start
    // is another matter: the search has left a better point for a worse one
    // (a jump to a parabola's vertex is never compared with anything, and
    // can cross where an axis meets the focal distance), so the run ends on
    // the lowest point evaluated instead. Every run that ends at or below
    // its start, or above it by less than abovestart, keeps its final point.
    // (The excess is compared, not sqm with a product of startrms, which
    // could overflow near the top of the range.)
    void endnotabovestart() {
        if (!(started && sqm - startrms > startrms * abovestart)) return;
        warn(out.warnings, "la ricerca e' finita con uno scarto (" + fmtreal(sqm, 0, 9) +
                               ") maggiore di quello da cui e' partita (" + fmtreal(startrms, 0, 9) +
                               "): i valori finali sono i migliori che ha valutato (scarto " + fmtreal(bestrms, 0, 9) +
                               "), non un minimo");
        for (int i = 1; i <= par.npar; ++i) par[i] = best[i];
        sqm = bestrms;
    }
};

}  // namespace

real fitsearch(params& par, const pointtables& pts, int nevmax, const evaluator& rms, searchoutput out) {
    search s{par, pts, nevmax, rms, out};
    s.run();
    checkarith(searchstep);
    s.endnotabovestart();
    return s.sqm;
}

}  // namespace orbilla
