// The plain point-list reader on any bytes as the file's content.
#include <cstddef>
#include <cstdint>

#include "harness.hpp"
#include "input/readpts.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::privatefolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = "ingresso.dat";
    orbilla::runstate& st = fuzzing::readerinput(name, data, size);
    try {
        orbilla::readpts(st.pts, name, st.warnings);
    } catch (const orbilla::fault& f) {
        fuzzing::expectcode(f, {orbilla::code_badnumber, orbilla::code_capacity});
        if (f.code == orbilla::code_capacity)
            fuzzing::require(st.pts.npt(1) == orbilla::maxpt, "capacity fault below capacity");
    }
    // A plain list is always exactly one curve.
    fuzzing::require(st.pts.ncurve() == 1, "plain list gave " + std::to_string(st.pts.ncurve()) + " curves");
    fuzzing::checktables(st);
    return 0;
}
