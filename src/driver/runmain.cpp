#include <new>

#include "driver/run.hpp"
#include "model/arith.hpp"

namespace orbilla {

int runmain(runstate& st) {
    try {
        cleararith();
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
