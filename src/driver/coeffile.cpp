#include "driver/run.hpp"
#include "text/numwrite.hpp"

namespace orbilla {

void writecoef(runstate& st) {
    textout out = textout::create("orbilla.coe");
    out.line(st.infile);
    out.line(fmtint(st.npar));
    for (int k = 1; k <= st.npar; ++k) out.line(fmtreal(st.par[static_cast<std::size_t>(k)], 14, 9));
    out.close();
}

int readcoef(runstate& st) {
    std::string name = st.infile;
    textin in = textin::openfile(name);
    st.infile = in.readline();
    int n = in.readint();
    in.skipline();
    if (n > maxpar)
        raise(code_capacity, "il file di coefficienti '" + name + "' annuncia " + std::to_string(n) +
                                 " valori: al massimo " + std::to_string(maxpar));
    // A file that ends early is no fault: the missing values read as 0.
    int held = 0;
    for (int k = 1; k <= n; ++k) {
        if (in.hasnumber()) ++held;
        st.par[static_cast<std::size_t>(k)] = in.readreal();
        in.skipline();
    }
    st.coefloaded = true;
    return held;
}

}  // namespace orbilla
