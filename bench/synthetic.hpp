// Synthetic inputs for the benchmarks: points near a known family of
// concentric, confocal ellipses, with a little noise, and starting values
// close to the truth, as a user with a good drawing would type them.
#pragma once

#include <vector>

#include "model/params.hpp"
#include "model/tables.hpp"
#include "text/textout.hpp"

namespace orbilla {

// What a benchmark works on: the tables, the parameters, and the console,
// report and warnings written to memory.
struct benchstate {
    pointtables pts;
    params par;
    textout con = textout::memory("uscita standard");
    textout report = textout::memory("orbilla.txt");
    textout warnings = textout::memory("errore standard");
};

// The truth: centre (120, 85), rotation 25 degrees, focal distance 30,
// semi-major axis of curve k 40 + 6 k; noise 0.05 (one sigma) in X and Y.
// par is set in search units (rotation in radians), close to the truth.
// The points of a curve are spread evenly over the whole ellipse or, with
// `arc` degrees below 360, over that arc only, as a hand-digitised piece of
// an outline is: the shorter the arc, the flatter the valley the search
// has to find its way along. Fixed seed: the same points every run.
void synthetic(benchstate& st, const std::vector<int>& sizes, real arc = 360, unsigned long seed = 20261218);

}  // namespace orbilla
