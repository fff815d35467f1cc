// A warning: one line "Avviso: ..." that tells the user a result or an input
// is suspect. It goes to its own output (standard error), so the console
// text, the files and the exit status stay what they would be without it.
#pragma once

#include <string>

#include "text/textout.hpp"

namespace orbilla {

void warn(textout& out, const std::string& what);

}  // namespace orbilla
