/*
 * Takes a run from the first prompt to a filled parameter vector, and prints the result after the
 * search. askinput must run first: it stores the file name, reads the input and sets par.npar,
 * which the warnings in askstart compare with the points and the loaded values. askstart then asks
 * for starting values only if no coefficient file gave them.
 */
#include "driver/dialogue.hpp"

#include "model/fault.hpp"
#include "output/report.hpp"
#include "text/numwrite.hpp"
#include "text/warning.hpp"

namespace orbilla {

namespace {

// Asks for par[i]; an answer missing at the end of the input reads as 0
// and is noted in `missing`.
void ask(runstate& st, int i, std::string& missing) {
    st.con.put(approxlabel(i));
    st.con.flush();
    // Tested before readreal, which gives 0 at the end of the input just as it does for a typed 0.
    if (!st.keys.hasnumber()) missing += (missing.empty() ? "" : ", ") + params::name(i);
    st.par[i] = st.keys.readreal();
    st.keys.skipline();
}

void askapprox(runstate& st) {
    std::string missing;
    for (int i : {params::cxindex, params::cyindex, params::rotationindex, params::focusindex}) ask(st, i, missing);
    for (int k = 1; k <= st.pts.ncurve(); ++k) ask(st, params::axisindex(k), missing);
    // One warning names all the missing answers together, instead of one for each question.
    if (!missing.empty())
        warn(st.warnings, "l'ingresso e' finito durante le domande: valgono 0 le risposte mancanti (" + missing + ")");
}

// Without a point there is nothing to fit: the mean of the objective would
// be over no points.
void requirepoints(const runstate& st, int lwpolylines) {
    if (st.pts.ntot() > 0) return;
    std::string message = "nessun punto letto dal file '" + shownname(st.infile) + "'";
    if (lwpolylines > 0)
        message += ": contiene " + std::to_string(lwpolylines) +
                   " entita' LWPOLYLINE, che non vengono lette; salvare le curve come polilinee classiche "
                   "(POLYLINE/VERTEX, come le scrive il formato DXF R12), oppure convertire il file con "
                   "'orbilla-dxf prepara', che legge le LWPOLYLINE";
    raise(code_invalid, message);
}

// What the counts already tell about the fit, before it starts.
void warncounts(runstate& st, const inputread& got) {
    for (int k = 1; k <= st.pts.ncurve(); ++k)
        if (st.pts.npt(k) == 0)
            warn(st.warnings, "la curva " + fmtint(k) + " non ha punti: il suo semiasse maggiore non viene adattato");
    int npar = st.par.npar;
    // npar counts an axis for every curve, even an empty one, so a curve without points still
    // raises the number needed here.
    if (st.pts.ntot() < npar)
        warn(st.warnings, "numero di punti (" + fmtint(st.pts.ntot()) + ") minore del numero di parametri (" +
                              fmtint(npar) + "): l'adattamento non e' determinato dai dati");
    int held = got.coefheld;
    if (got.coefloaded && held < npar) {
        std::string missing;
        // With held 3 and npar 6 this names parameters 4, 5 and 6, with no comma before the first.
        for (int i = held + 1; i <= npar; ++i) missing += (i > held + 1 ? ", " : "") + params::name(i);
        warn(st.warnings, "il file di coefficienti ha meno valori che parametri (" + fmtint(held) + " su " +
                              fmtint(npar) + "): valgono 0 i valori mancanti (" + missing + ")");
    }
}

}  // namespace

inputread askinput(runstate& st) {
    st.con.line(title).line(credit).endline();
    st.con.put("Immetti nome file ingresso (spline DXF) ");
    // The prompt has no line end, so it is flushed before the read waits for the answer.
    st.con.flush();
    st.infile = st.keys.readline();
    inputread got = readinput(st);
    // Set only after the read, which is what fills the curve count: 2 curves give nshared + 2
    // parameters.
    st.par.npar = st.pts.ncurve() + params::nshared;
    return got;
}

void askstart(runstate& st, const inputread& got) {
    requirepoints(st, got.lwpolylines);
    warncounts(st, got);
    if (!got.coefloaded) askapprox(st);
}

void writesummary(textout& con, const params& par, real sqm) {
    con.put("Scarto ").put(fmtreal(sqm, 14, 9)).endline();
    con.endline();
    for (int i = 1; i <= par.npar; ++i) con.line(fmtreal(par[i], 14, 9));
}

}  // namespace orbilla
