// One run of the program, from the greeting to the closed drawing, and the
// fatal-error exit through which a run that fails ends.
#pragma once

#include <initializer_list>
#include <string>

#include "driver/runstate.hpp"
#include "model/fault.hpp"
#include "model/params.hpp"

namespace orbilla {

// The whole run; returns the exit status (0, or the fault's code).
int runmain(runstate& st);

// The first half: greeting, input, report header and echo, counts, the
// approximations and their echo.
void dialogue(runstate& st);
// What reading the input found besides the points.
struct inputread {
    bool coefloaded = false;  // the starting values came from a coefficient file
    int coefheld = 0;         // how many values it held
    int lwpolylines = 0;      // LWPOLYLINE entities the DXF reader passed over
};
// Reads the points of st.infile (or, for a name ending in e, the
// coefficient file into st.par, and then the points of the file it names,
// which becomes st.infile).
inputread readinput(runstate& st);
// Fault 208 when the existing file `name` is one of `outputs` (the same
// file, by device and inode, under whatever name): the run would replace its
// own input. `namedby` is the coefficient file that names it, or empty.
void refuseoverwrite(const std::string& name, std::initializer_list<const char*> outputs,
                     const std::string& namedby);

// The coefficient file: the input name and the starting parameters.
void writecoef(const std::string& infile, const params& par);
struct coefread {
    std::string input;  // the name of the input file on its first line
    int held = 0;       // values held before it ended, at most the count it announces
};
// Reads the coefficient file `name` into `par`.
coefread readcoef(const std::string& name, params& par);

// The fit and the final values: rotation to radians, start offset, search,
// console summary, drawing opened, final values block.
void fitrun(runstate& st);
// The residual listing, the report closed, the ellipses drawn, the drawing
// closed.
void finish(runstate& st);

// Two Italian lines, a wait for RETURN, the tables released, a one-line
// report on standard error; returns the fault's code as exit status.
int fatalexit(runstate& st, const fault& f);

}  // namespace orbilla
