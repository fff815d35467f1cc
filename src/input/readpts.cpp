#include "input/readers.hpp"

namespace orbilla {

void readpts(runstate& st, const std::string& name) {
    st.ncurve = 0;
    addcurve(st);
    textin in = textin::openfile(name);
    int n = in.readint();
    in.skipline();
    // A list that ends early is no fault: missing numbers read as 0.
    for (int i = 1; i <= n; ++i) {
        long double x = in.readreal();
        long double y = in.readreal();
        in.skipline();
        addpoint(st, x, y);
    }
}

}  // namespace orbilla
