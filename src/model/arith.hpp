// Arithmetic faults are read from the floating-point exception flags:
// division by zero, overflow and invalid operation end the run; underflow
// and inexact results do not.
#pragma once

#include <cfenv>

namespace orbilla {

void cleararith();
// Raises fault 200, 205 or 207 (in that order of precedence) when one of
// the three flags has been set since cleararith; `where` names the step.
void checkarith(const char* where);
// The same for flags read earlier, or on another thread.
void checkarith(int flags, const char* where);
// The fault code for a set of raised flags, 0 when none counts.
int arithcode(int flags);
// The flags that count as faults, currently raised in this thread.
int arithflags();

// Sets the flags raised so far aside and clears them, so that what is
// raised while it lives can be told from what was raised before; puts the
// flags it set aside back when it ends.
class arithscope {
public:
    arithscope();
    ~arithscope();
    arithscope(const arithscope&) = delete;
    arithscope& operator=(const arithscope&) = delete;

private:
    std::fexcept_t saved_;
};

}  // namespace orbilla
