// What the readers add to the point tables, within their capacity: beyond
// it the run ends with fault 201, naming the file.
#pragma once

#include <string>

#include "model/real.hpp"
#include "model/tables.hpp"

namespace orbilla {

// A new point of the last curve of the file `name`.
void addpoint(pointtables& pts, const std::string& name, real x, real y);
// A new, empty curve.
void addcurve(pointtables& pts, const std::string& name);

}  // namespace orbilla
