#include <cstdio>
#include <string>

#include "driver/run.hpp"

namespace orbilla {

int fatalexit(runstate& st, const fault& f) {
    // The console may be what failed: the exit goes on regardless.
    try {
        st.con.line("ERRORE NON RECUPERABILE. TERMINO IL PROGRAMMA.");
        st.con.line("Per uscire dal programma premere RETURN");
    } catch (const fault&) {
    }
    try {
        st.keys.readline();
    } catch (const fault&) {
    }
    st.report = textout::closed("orbilla.txt");
    st.drawing = textout::closed("orbilla.dxf");
    st.pts.release();
    std::string line = "Errore " + std::to_string(f.code) + ": " + f.message + "\r\n";
    // Written by its length: a byte the message holds must not end it early.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return f.code;
}

}  // namespace orbilla
