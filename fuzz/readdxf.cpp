// The DXF polyline reader on any bytes as the file's content.
#include <cstddef>
#include <cstdint>

#include "harness.hpp"
#include "input/readdxf.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::privatefolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = "ingresso.dxf";
    orbilla::runstate& st = fuzzing::readerinput(name, data, size);
    try {
        int lwpolylines = orbilla::readdxf(st.pts, name, st.warnings);
        fuzzing::require(lwpolylines >= 0, "a negative count of LWPOLYLINE entities");
    } catch (const orbilla::fault& f) {
        // The file exists and is readable: only its content can fail.
        fuzzing::expectcode(f, {orbilla::code_badnumber, orbilla::code_capacity});
        if (f.code == orbilla::code_capacity)
            fuzzing::require(st.pts.ncurve() == orbilla::maxcurve || st.pts.npt(st.pts.ncurve()) == orbilla::maxpt,
                             "capacity fault below capacity");
    }
    fuzzing::checktables(st);
    return 0;
}
