// The readers that fill the point tables from an input file.
#pragma once

#include <string>

#include "model/real.hpp"
#include "driver/runstate.hpp"

namespace orbilla {

// Every POLYLINE after the ENTITIES line is a curve, its VERTEX entities
// its points (X and Y of group 10 and the number after the next line).
void readdxf(runstate& st, const std::string& name);

// One curve: a count, then that many X Y pairs, one pair a line.
void readpts(runstate& st, const std::string& name);

// A new point of the last curve; fault 201 beyond the table's capacity.
void addpoint(runstate& st, real x, real y);
// A new, empty curve; fault 201 beyond the table's capacity.
void addcurve(runstate& st);

}  // namespace orbilla
