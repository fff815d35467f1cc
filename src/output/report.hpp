// The report orbilla.txt, in the order it is written: the header with the
// echo of every point, the echo of the approximations, the progress blocks
// (on the console too) and the final values. The residual listing that
// ends it is listpoints.hpp's. The console's greeting and questions use the
// same texts as the report's header and echo.
#pragma once

#include <string>

#include "model/params.hpp"
#include "model/real.hpp"
#include "model/tables.hpp"
#include "text/textout.hpp"

namespace orbilla {

// The two lines that open the report and greet on the console.
inline constexpr const char* title = "Programma per l'interpolazione di una o piu' ellissi";
inline constexpr const char* credit = "Adattamento di ellissi concentriche e confocali a curve digitalizzate";

// The question for par[i] on the console, and its label in the echo.
std::string approxlabel(int i);

// The title, the input's name, the point counts and every point.
void writeheader(textout& r, const std::string& infile, const pointtables& pts);
// The starting values as typed or read, the rotation in degrees.
void writeapprox(textout& r, const params& par);
// The progress block, to the console and then to the report.
void progressblock(const params& par, real latest, textout& con, textout& report);
// The final RMS, the shared parameters and each curve's semi-axes.
void writefinal(textout& r, const params& par, real sqm);

}  // namespace orbilla
