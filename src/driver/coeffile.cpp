/*
 * Writes the parameter vector as text, the input's name, the count and then one value a line, and
 * reads the same layout back. The reader leaves par.npar alone, so the caller must set it.
 */
#include "driver/coeffile.hpp"

#include "model/fault.hpp"
#include "text/numwrite.hpp"
#include "text/textin.hpp"
#include "text/textout.hpp"

namespace orbilla {

void writecoef(const std::string& infile, const params& par) {
    textout out = textout::create("orbilla.coe");
    out.line(infile);
    out.line(fmtint(par.npar));
    for (int i = 1; i <= par.npar; ++i) out.line(fmtreal(par[i], 14, 9));
    out.close();
}

coefread readcoef(const std::string& name, params& par) {
    textin in = textin::openfile(name);
    coefread got;
    got.input = in.readline();
    int n = in.readint();
    in.skipline();
    if (n > maxpar)
        raise(code_capacity, "il file di coefficienti '" + shownname(name) + "' annuncia " + std::to_string(n) +
                                 " valori: al massimo " + std::to_string(maxpar));
    // A file that ends early is no fault: the missing values read as 0.
    for (int i = 1; i <= n; ++i) {
        // Asked before the read, because a missing value and a written 0 both come back as 0.
        if (in.hasnumber()) ++got.held;
        par[i] = in.readreal();
        in.skipline();
    }
    return got;
}

}  // namespace orbilla
