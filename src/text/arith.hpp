// Arithmetic faults are read from the floating-point exception flags:
// division by zero, overflow and invalid operation end the run; underflow
// and inexact results do not.
#pragma once

namespace orbilla {

void cleararith();
// Raises fault 200, 205 or 207 (in that order of precedence) when one of
// the three flags has been set since cleararith; `where` names the step.
void checkarith(const char* where);
// The fault code for a set of raised flags, 0 when none counts.
int arithcode(int flags);
// The flags that count as faults, currently raised in this thread.
int arithflags();

}  // namespace orbilla
