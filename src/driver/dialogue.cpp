#include "driver/run.hpp"
#include "text/numwrite.hpp"
#include "text/warning.hpp"

namespace orbilla {

namespace {

const char* const title = "Programma per l'interpolazione di una o piu' ellissi";
const char* const credit = "Adattamento di ellissi concentriche e confocali a curve digitalizzate";

const char* const promptx = "Coordinata approssimata X centro   ";
const char* const prompty = "Coordinata approssimata Y centro   ";
const char* const promptrot = "Rotazione approssimata in gradi    ";
const char* const promptfocus = "Distanza approssimata centro fuoco ";
const char* const promptaxis = "Semiasse maggiore approssimato ";

std::string axislabel(int k) { return promptaxis + fmtint(k, 2) + " "; }

// Asks for par[i]; an answer missing at the end of the input reads as 0
// and is noted in `missing`.
void ask(runstate& st, const std::string& prompt, int i, std::string& missing) {
    st.con.put(prompt);
    st.con.flush();
    if (!st.keys.hasnumber()) missing += (missing.empty() ? "" : ", ") + params::name(i);
    st.par[i] = st.keys.readreal();
    st.keys.skipline();
}

void askapprox(runstate& st) {
    std::string missing;
    ask(st, promptx, params::cxindex, missing);
    ask(st, prompty, params::cyindex, missing);
    ask(st, promptrot, params::rotationindex, missing);
    ask(st, promptfocus, params::focusindex, missing);
    for (int k = 1; k <= st.pts.ncurve(); ++k) ask(st, axislabel(k), params::axisindex(k), missing);
    if (!missing.empty())
        warn(st.warnings, "l'ingresso e' finito durante le domande: valgono 0 le risposte mancanti (" + missing + ")");
}

void writeheader(textout& r, const std::string& infile, const pointtables& pts) {
    r.line(title).line(credit).endline();
    r.put("File ingresso ").put(infile).endline();
    r.endline();
    for (int k = 1; k <= pts.ncurve(); ++k)
        r.put("Numero punti letti curva ").put(fmtint(k, 2)).put(" ").put(fmtint(pts.npt(k))).endline();
    r.endline();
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
    if (st.pts.ntot() < npar)
        warn(st.warnings, "numero di punti (" + fmtint(st.pts.ntot()) + ") minore del numero di parametri (" +
                              fmtint(npar) + "): l'adattamento non e' determinato dai dati");
    int held = got.coefheld;
    if (got.coefloaded && held < npar) {
        std::string missing;
        for (int i = held + 1; i <= npar; ++i) missing += (i > held + 1 ? ", " : "") + params::name(i);
        warn(st.warnings, "il file di coefficienti ha meno valori che parametri (" + fmtint(held) + " su " +
                              fmtint(npar) + "): valgono 0 i valori mancanti (" + missing + ")");
    }
}

void echoapprox(textout& r, const params& par) {
    r.put(promptx).put(fmtreal(par.cx(), 12, 5)).endline();
    r.put(prompty).put(fmtreal(par.cy(), 12, 5)).endline();
    r.put(promptrot).put(fmtreal(par.rotation(), 12, 5)).endline();
    r.put(promptfocus).put(fmtreal(par.focus(), 12, 5)).endline();
    for (int k = 1; k <= par.ncurve(); ++k) r.put(axislabel(k)).put(fmtreal(par.axis(k), 12, 5)).endline();
    r.endline();
}

}  // namespace

void dialogue(runstate& st) {
    st.pts.allocate();
    st.con.line(title).line(credit).endline();
    st.con.put("Immetti nome file ingresso (spline DXF) ");
    st.con.flush();
    st.infile = st.keys.readline();
    inputread got = readinput(st);
    // Created only now, so that a fault while reading leaves an earlier
    // report untouched.
    st.report = textout::create("orbilla.txt");
    writeheader(st.report, st.infile, st.pts);
    st.par.npar = st.pts.ncurve() + params::nshared;
    requirepoints(st, got.lwpolylines);
    warncounts(st, got);
    if (!got.coefloaded) askapprox(st);
    echoapprox(st.report, st.par);
}

}  // namespace orbilla
