// The results replace whatever their names hold: only a file may be
// replaced. A FIFO would block the run, with the folder locked, until
// someone reads it; a device or a socket would swallow the results.
#pragma once

#include <initializer_list>

namespace orbilla {

// Fault 5 naming the first of `outputs` that exists and is no regular file
// (a folder, a device, a FIFO, a socket, or a link to one), before the run
// reads or writes anything.
void refusenonfileoutputs(std::initializer_list<const char*> outputs);

}  // namespace orbilla
