/*
 * Turns the calling thread's floating-point flags into faults: clear them, compute, then check. An
 * arithscope keeps a stretch of work apart from the flags raised before it.
 */
#include "model/arith.hpp"

#include <string>

#include "model/fault.hpp"

namespace orbilla {

void cleararith() { std::feclearexcept(FE_ALL_EXCEPT); }

int arithflags() { return std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID); }

// The first match wins: overflow and invalid together give 205, not 207.
int arithcode(int flags) {
    if (flags & FE_DIVBYZERO) return code_divzero;
    if (flags & FE_OVERFLOW) return code_overflow;
    if (flags & FE_INVALID) return code_invalid;
    return 0;
}

void checkarith(const char* where) { checkarith(arithflags(), where); }

void checkarith(int flags, const char* where) {
    int code = arithcode(flags);
    if (code == 0) return;
    const char* what = code == code_divzero    ? "divisione per zero"
                       : code == code_overflow ? "overflow"
                                               : "operazione non valida";
    raise(code, std::string("errore aritmetico (") + what + ") " + where);
}

arithscope::arithscope() {
    std::fegetexceptflag(&saved_, FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
}

// This overwrites every flag, so those raised inside the scope are lost unless read earlier.
arithscope::~arithscope() { std::fesetexceptflag(&saved_, FE_ALL_EXCEPT); }

}  // namespace orbilla
