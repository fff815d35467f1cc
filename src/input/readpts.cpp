#include "input/readpts.hpp"

#include "input/capacity.hpp"
#include "model/fault.hpp"
#include "text/numwrite.hpp"
#include "text/textin.hpp"
#include "text/warning.hpp"

namespace orbilla {

void readpts(pointtables& pts, const std::string& name, textout& warnings) {
    pts.clear();
    addcurve(pts, name);
    textin in = textin::openfile(name);
    int n = in.readint();
    in.skipline();
    // A list that ends early is no fault: missing numbers read as 0. A pair
    // counts as held only when both its numbers were there.
    int held = 0;
    for (int i = 1; i <= n; ++i) {
        // A count beyond the table that the list does not hold is a wrong
        // count, not a list too long to fit.
        if (i > maxpt && !in.hasnumber())
            raise(code_capacity, "il file '" + shownname(name) + "' annuncia " + fmtint(n) + " punti ma ne contiene " +
                                     fmtint(held) + ": al massimo " + fmtint(maxpt) +
                                     "; correggere il numero dei punti sulla prima riga");
        bool whole = in.hasnumber();
        real x = in.readreal();
        whole = in.hasnumber() && whole;
        real y = in.readreal();
        in.skipline();
        addpoint(pts, name, x, y);
        if (whole) ++held;
    }
    if (held < n)
        warn(warnings, "il file '" + shownname(name) + "' contiene meno punti di quanti ne annuncia (" + fmtint(held) +
                           " su " + fmtint(n) + "): le coordinate mancanti valgono 0");
}

}  // namespace orbilla
