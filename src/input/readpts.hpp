// The plain point-list reader: one curve, a count, then that many X Y
// pairs, one pair a line. It starts from empty tables, raises the run's
// faults itself and writes its warnings to `warnings`.
#pragma once

#include <string>

#include "model/tables.hpp"
#include "text/textout.hpp"

namespace orbilla {

void readpts(pointtables& pts, const std::string& name, textout& warnings);

}  // namespace orbilla
