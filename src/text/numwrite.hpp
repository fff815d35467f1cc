// The number writer of every console line and file: int:w and real:w:d.
#pragma once

#include <string>

#include "model/real.hpp"

namespace orbilla {

// int:w, right-aligned in at least w characters (w = 0: int alone).
std::string fmtint(long long value, int width = 0);

// real:w:d: fixed notation with d decimals, right-aligned in at least w
// characters, never cut. At most 18 significant digits are taken from the
// value, further digits are written as 0; from 1e36 in magnitude the value
// is written in scientific notation with d decimals.
std::string fmtreal(real value, int width, int decimals);

}  // namespace orbilla
