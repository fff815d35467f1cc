// The coefficient file orbilla.coe: the input's name and the starting
// parameters, written before the fit and read back as an input.
#pragma once

#include <string>

#include "model/params.hpp"

namespace orbilla {

void writecoef(const std::string& infile, const params& par);

struct coefread {
    std::string input;  // the name of the input file on its first line
    int held = 0;       // values held before it ended, at most the count it announces
};
// Reads the coefficient file `name` into `par`.
coefread readcoef(const std::string& name, params& par);

}  // namespace orbilla
