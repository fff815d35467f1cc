// The DXF polyline reader on any bytes as the file's content.
#include <cstddef>
#include <cstdint>

#include "harness.hpp"
#include "input/readers.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::privatefolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = "ingresso.dxf";
    orbilla::runstate& st = fuzzing::readerinput(name, data, size);
    try {
        orbilla::readdxf(st, name);
    } catch (const orbilla::fault& f) {
        // The file exists and is readable: only its content can fail.
        fuzzing::expectcode(f, {orbilla::code_badnumber, orbilla::code_capacity});
        if (f.code == orbilla::code_capacity)
            fuzzing::require(st.ncurve == orbilla::maxcurve ||
                                 st.npt[static_cast<std::size_t>(st.ncurve)] == orbilla::maxpt,
                             "capacity fault below capacity");
    }
    fuzzing::checktables(st);
    return 0;
}
