// The readers that fill the point tables from an input file. Each starts
// from empty tables, raises the run's faults itself and writes its warnings
// to `warnings`.
#pragma once

#include <string>

#include "model/real.hpp"
#include "model/tables.hpp"
#include "text/textout.hpp"

namespace orbilla {

// Every POLYLINE after the ENTITIES line is a curve, its VERTEX entities
// its points (X and Y of group 10 and the number after the next line).
// Returns how many LWPOLYLINE entities it passed over.
int readdxf(pointtables& pts, const std::string& name, textout& warnings);

// One curve: a count, then that many X Y pairs, one pair a line.
void readpts(pointtables& pts, const std::string& name, textout& warnings);

// A new point of the last curve of the file `name`; fault 201 beyond the
// table's capacity.
void addpoint(pointtables& pts, const std::string& name, real x, real y);
// A new, empty curve; fault 201 beyond the table's capacity.
void addcurve(pointtables& pts, const std::string& name);

}  // namespace orbilla
