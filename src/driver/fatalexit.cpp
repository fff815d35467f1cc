#include "driver/fatalexit.hpp"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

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

int guarded(runstate& st, const std::function<void()>& steps) {
    try {
        steps();
        return 0;
    } catch (const fault& f) {
        return fatalexit(st, f);
    } catch (const std::bad_alloc&) {
        return fatalexit(st, fault{code_memory, "memoria esaurita"});
    } catch (const std::exception&) {
        // A failure of the standard library that the program does not
        // foresee (threads that cannot be started, say): the run cannot go
        // on, and ends like any fault. The library's own English text is
        // not shown.
        return fatalexit(st, fault{code_internal, "errore interno imprevisto: il programma non puo' proseguire"});
    }
}

}  // namespace orbilla
