// The state one run shares between its parts: point tables, counts,
// parameters, the final RMS, and the console, warning output and files it
// writes. The driver owns it; every other part is handed it. Indices are
// 1-based, as curves, points and parameters are numbered in every text the
// run writes.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "model/real.hpp"
#include "text/textin.hpp"
#include "text/textout.hpp"

namespace orbilla {

inline constexpr int maxcurve = 30;
inline constexpr int maxpt = 2000;
inline constexpr int maxpar = 100;

// What par[i] is, in the words of the warnings.
inline std::string parname(int i) {
    switch (i) {
    case 1: return "distanza centro fuoco";
    case 2: return "X centro";
    case 3: return "Y centro";
    case 4: return "rotazione";
    default: return "semiasse maggiore " + std::to_string(i - 4);
    }
}

struct runstate {
    // Point j of curve k; only entries a reader has written are read.
    std::unique_ptr<real[]> xpt;
    std::unique_ptr<real[]> ypt;
    int ncurve = 0;
    std::array<int, maxcurve + 1> npt{};
    int ntot = 0;
    // 1 focal distance, 2 centre X, 3 centre Y, 4 rotation, 4 + k semi-major
    // axis of curve k.
    std::array<real, maxpar + 1> par{};
    int npar = 0;
    real sqm = 0;
    std::string infile;
    bool coefloaded = false;
    bool firstcurve = false;
    // How many LWPOLYLINE entities the DXF reader passed over.
    int lwpolylines = 0;

    textin keys = textin::console();
    textout con = textout::console();
    textout warnings = textout::errors();
    textout report = textout::closed("orbilla.txt");
    textout drawing = textout::closed("orbilla.dxf");

    void allocate() {
        xpt.reset(new real[maxcurve * maxpt]);
        ypt.reset(new real[maxcurve * maxpt]);
    }
    void release() {
        xpt.reset();
        ypt.reset();
    }
    real& x(int k, int j) { return xpt[static_cast<std::size_t>((k - 1) * maxpt + (j - 1))]; }
    real& y(int k, int j) { return ypt[static_cast<std::size_t>((k - 1) * maxpt + (j - 1))]; }
    real x(int k, int j) const { return xpt[static_cast<std::size_t>((k - 1) * maxpt + (j - 1))]; }
    real y(int k, int j) const { return ypt[static_cast<std::size_t>((k - 1) * maxpt + (j - 1))]; }
};

}  // namespace orbilla
