#include "driver/outputkind.hpp"

#include <sys/stat.h>

#include "model/fault.hpp"

namespace orbilla {

void refusenonfileoutputs(std::initializer_list<const char*> outputs) {
    for (const char* output : outputs) {
        // A name the system cannot look up is left to the creation of the
        // file, which reports why.
        struct stat st {};
        if (::stat(output, &st) == 0 && !S_ISREG(st.st_mode))
            raisenotfile(output, st.st_mode, "impossibile creare il file");
    }
}

}  // namespace orbilla
