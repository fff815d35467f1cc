/*
 * Puts a warning together as one complete line, written at once.
 */
#include "text/warning.hpp"

namespace orbilla {

void warn(textout& out, const std::string& what) { out.put("Avviso: ").put(what).endline(); }

}  // namespace orbilla
