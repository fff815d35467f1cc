#include "driver/readinput.hpp"

#include "driver/coeffile.hpp"
#include "driver/overwrite.hpp"
#include "input/readdxf.hpp"
#include "input/readpts.hpp"
#include "model/fault.hpp"

namespace orbilla {

namespace {

// The last character alone picks the reader, case significant; an empty
// name goes to the DXF reader, whose open then fails.
char lastchar(const std::string& name) { return name.empty() ? '\0' : name.back(); }

int readpoints(runstate& st) {
    if (lastchar(st.infile) == 't') {
        readpts(st.pts, st.infile, st.warnings);
        return 0;
    }
    return readdxf(st.pts, st.infile, st.warnings);
}

}  // namespace

inputread readinput(runstate& st) {
    inputread got;
    if (lastchar(st.infile) == 'e') {
        // orbilla.coe itself may be read: the run writes it again from what
        // it read.
        refuseoverwrite(st.infile, {"orbilla.txt", "orbilla.dxf"}, "");
        coefread coef = readcoef(st.infile, st.par);
        // The coefficient file names the input its parameters belong to; the
        // points come from there.
        if (lastchar(coef.input) == 'e')
            raise(code_badnumber, "il file di coefficienti '" + shownname(st.infile) +
                                      "' nomina un altro file di coefficienti '" + shownname(coef.input) +
                                      "' invece di un file di punti");
        refuseoverwrite(coef.input, {"orbilla.txt", "orbilla.coe", "orbilla.dxf"}, st.infile);
        st.infile = coef.input;
        got.coefloaded = true;
        got.coefheld = coef.held;
    } else {
        refuseoverwrite(st.infile, {"orbilla.txt", "orbilla.coe", "orbilla.dxf"}, "");
    }
    got.lwpolylines = readpoints(st);
    return got;
}

}  // namespace orbilla
