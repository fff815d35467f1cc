// The drawing's line format: group codes right-aligned in 3 characters,
// colours in 6, coordinates with 11 decimals in 16, every Z zero.
#pragma once

#include <string>

#include "model/real.hpp"
#include "text/textout.hpp"

namespace orbilla {

// Groups 10+offset, 20+offset, 30+offset: x, y and zero.
void dxfcoord(textout& d, int offset, real x, real y);
void dxfpoint(textout& d, const std::string& layer, int colour, real x, real y);
// From (x1, y1) in groups 1x to (x2, y2) in groups 1x+1.
void dxfline(textout& d, const std::string& layer, int colour, real x1, real y1, real x2, real y2);

// The framing of the drawing: one ENTITIES section.
void dxfopen(textout& d);
void dxfclose(textout& d);

}  // namespace orbilla
