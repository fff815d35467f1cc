// What one run holds from start to end: the point tables, the parameters,
// the input's name, and the console, warning output and files it writes.
// The driver owns it and hands each part below only the pieces that part
// uses.
#pragma once

#include <string>

#include "model/params.hpp"
#include "model/tables.hpp"
#include "text/textin.hpp"
#include "text/textout.hpp"

namespace orbilla {

struct runstate {
    pointtables pts;
    params par;
    // As typed, or as a coefficient file names it.
    std::string infile;

    textin keys = textin::console();
    textout con = textout::console();
    textout warnings = textout::errors();
    textout report = textout::closed("orbilla.txt");
    textout drawing = textout::closed("orbilla.dxf");
};

}  // namespace orbilla
