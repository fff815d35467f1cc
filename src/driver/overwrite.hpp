// An input that is one of the run's results: the run would replace the
// file it reads.
#pragma once

#include <initializer_list>
#include <string>

namespace orbilla {

// Fault 208 when the existing file `name` is one of `outputs` (the same
// file, by device and inode, under whatever name): the run would replace its
// own input. `namedby` is the coefficient file that names it, or empty.
void refuseoverwrite(const std::string& name, std::initializer_list<const char*> outputs, const std::string& namedby);

}  // namespace orbilla
