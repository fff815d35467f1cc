// The DXF reader: every POLYLINE after the ENTITIES line is a curve, its
// VERTEX entities its points (X and Y of group 10 and the number after the
// next line). It starts from empty tables, raises the run's faults itself
// and writes its warnings to `warnings`.
#pragma once

#include <string>

#include "model/tables.hpp"
#include "text/textout.hpp"

namespace orbilla {

// Returns how many LWPOLYLINE entities it passed over.
int readdxf(pointtables& pts, const std::string& name, textout& warnings);

}  // namespace orbilla
