#include <new>
#include <optional>

#include "driver/folderlock.hpp"
#include "driver/run.hpp"
#include "model/arith.hpp"

namespace orbilla {

int runmain(runstate& st) {
    // Held to the end, the fatal-error exit included, so that no other run
    // writes here while this one still closes its files.
    std::optional<folderlock> lock;
    try {
        cleararith();
        lock.emplace();
        dialogue(st);
        writecoef(st.infile, st.par);
        fitrun(st);
        finish(st);
        return 0;
    } catch (const fault& f) {
        return fatalexit(st, f);
    } catch (const std::bad_alloc&) {
        return fatalexit(st, fault{code_memory, "memoria esaurita"});
    }
}

}  // namespace orbilla
