#include "driver/run.hpp"
#include "input/readers.hpp"

namespace orbilla {

namespace {

// The last character alone picks the reader, case significant; an empty
// name goes to the DXF reader, whose open then fails.
char lastchar(const std::string& name) { return name.empty() ? '\0' : name.back(); }

void readpoints(runstate& st) {
    if (lastchar(st.infile) == 't')
        readpts(st, st.infile);
    else
        readdxf(st, st.infile);
}

}  // namespace

int readinput(runstate& st) {
    if (lastchar(st.infile) != 'e') {
        readpoints(st);
        return 0;
    }
    std::string coefname = st.infile;
    int held = readcoef(st);
    // The coefficient file names the input its parameters belong to; the
    // points come from there.
    if (lastchar(st.infile) == 'e')
        raise(code_badnumber, "il file di coefficienti '" + coefname + "' nomina un altro file di coefficienti '" +
                                  st.infile + "' invece di un file di punti");
    readpoints(st);
    return held;
}

}  // namespace orbilla
