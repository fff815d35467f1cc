// The coefficient-file reader on any bytes as the file's content.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "driver/coeffile.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::privatefolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = "ingresso.coe";
    orbilla::runstate& st = fuzzing::readerinput(name, data, size);
    bool loaded = true;
    orbilla::coefread got;
    try {
        got = orbilla::readcoef(name, st.par);
    } catch (const orbilla::fault& f) {
        // A fault may come after some values were stored, so the run goes on to check the state it
        // left; got then keeps its defaults and is not checked.
        fuzzing::expectcode(f, {orbilla::code_badnumber, orbilla::code_capacity});
        loaded = false;
    }
    fuzzing::require(st.par.npar == fuzzing::nptmark && st.pts.ncurve() == 0 && st.infile == name,
                     "state past the parameter vector written");
    fuzzing::require(st.par[0] == fuzzing::parmark, "par[0] written");
    // The loop runs to maxpar rather than to the announced count, so a value stored past that
    // count, or before a fault, is checked too.
    for (int k = 1; k <= orbilla::maxpar; ++k)
        fuzzing::require(std::isfinite(st.par[k]), "parameter " + std::to_string(k) + " not finite");
    if (loaded) {
        // The name line holds no line end and never a Ctrl-Z: both end it.
        fuzzing::require(got.input.find_first_of("\r\n\x1a") == std::string::npos, "line end inside the name");
        // A zero or negative count reads no values and leaves held at 0, hence the lower bound.
        fuzzing::require(got.held >= 0 && got.held <= orbilla::maxpar, "more values held than a file may announce");
    }
    return 0;
}
