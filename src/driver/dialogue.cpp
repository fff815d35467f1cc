#include "driver/run.hpp"
#include "input/readers.hpp"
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
    if (!st.keys.hasnumber()) missing += (missing.empty() ? "" : ", ") + parname(i);
    st.par[static_cast<std::size_t>(i)] = st.keys.readreal();
    st.keys.skipline();
}

void askapprox(runstate& st) {
    std::string missing;
    ask(st, promptx, 2, missing);
    ask(st, prompty, 3, missing);
    ask(st, promptrot, 4, missing);
    ask(st, promptfocus, 1, missing);
    for (int k = 1; k <= st.ncurve; ++k) ask(st, axislabel(k), 4 + k, missing);
    if (!missing.empty())
        warn(st.warnings, "l'ingresso e' finito durante le domande: valgono 0 le risposte mancanti (" + missing + ")");
}

void writeheader(runstate& st) {
    textout& r = st.report;
    r.line(title).line(credit).endline();
    r.put("File ingresso ").put(st.infile).endline();
    r.endline();
    for (int k = 1; k <= st.ncurve; ++k)
        r.put("Numero punti letti curva ").put(fmtint(k, 2)).put(" ").put(fmtint(st.npt[static_cast<std::size_t>(k)])).endline();
    r.endline();
    for (int k = 1; k <= st.ncurve; ++k) {
        r.put("Curva ").put(fmtint(k, 2)).endline();
        for (int j = 1; j <= st.npt[static_cast<std::size_t>(k)]; ++j)
            r.put(fmtint(j, 4))
                .put("  X ")
                .put(fmtreal(st.x(k, j), 12, 4))
                .put("  Y ")
                .put(fmtreal(st.y(k, j), 12, 4))
                .endline();
        r.endline();
    }
    r.endline();
}

// Without a point there is nothing to fit: the mean of the objective would
// be over no points.
void requirepoints(const runstate& st) {
    if (st.ntot > 0) return;
    std::string message = "nessun punto letto dal file '" + st.infile + "'";
    if (st.lwpolylines > 0)
        message += ": contiene " + std::to_string(st.lwpolylines) +
                   " entita' LWPOLYLINE, che non vengono lette; salvare le curve come polilinee classiche "
                   "(POLYLINE/VERTEX, come le scrive il formato DXF R12)";
    raise(code_invalid, message);
}

// What the counts already tell about the fit, before it starts.
void warncounts(runstate& st, int coefheld) {
    for (int k = 1; k <= st.ncurve; ++k)
        if (st.npt[static_cast<std::size_t>(k)] == 0)
            warn(st.warnings, "la curva " + fmtint(k) + " non ha punti: il suo semiasse maggiore non viene adattato");
    if (st.ntot < st.npar)
        warn(st.warnings, "numero di punti (" + fmtint(st.ntot) + ") minore del numero di parametri (" +
                              fmtint(st.npar) + "): l'adattamento non e' determinato dai dati");
    if (st.coefloaded && coefheld < st.npar) {
        std::string missing;
        for (int i = coefheld + 1; i <= st.npar; ++i) missing += (i > coefheld + 1 ? ", " : "") + parname(i);
        warn(st.warnings, "il file di coefficienti ha meno valori che parametri (" + fmtint(coefheld) + " su " +
                              fmtint(st.npar) + "): valgono 0 i valori mancanti (" + missing + ")");
    }
}

void echoapprox(runstate& st) {
    textout& r = st.report;
    r.put(promptx).put(fmtreal(st.par[2], 12, 5)).endline();
    r.put(prompty).put(fmtreal(st.par[3], 12, 5)).endline();
    r.put(promptrot).put(fmtreal(st.par[4], 12, 5)).endline();
    r.put(promptfocus).put(fmtreal(st.par[1], 12, 5)).endline();
    for (int k = 1; k <= st.ncurve; ++k) r.put(axislabel(k)).put(fmtreal(st.par[static_cast<std::size_t>(4 + k)], 12, 5)).endline();
    r.endline();
}

}  // namespace

void dialogue(runstate& st) {
    st.allocate();
    st.coefloaded = false;
    st.con.line(title).line(credit).endline();
    st.con.put("Immetti nome file ingresso (spline DXF) ");
    st.con.flush();
    st.infile = st.keys.readline();
    int coefheld = readinput(st);
    // Created only now, so that a fault while reading leaves an earlier
    // report untouched.
    st.report = textout::create("orbilla.txt");
    writeheader(st);
    st.ntot = 0;
    for (int k = 1; k <= st.ncurve; ++k) st.ntot += st.npt[static_cast<std::size_t>(k)];
    st.npar = st.ncurve + 4;
    requirepoints(st);
    warncounts(st, coefheld);
    if (!st.coefloaded) askapprox(st);
    echoapprox(st);
}

}  // namespace orbilla
