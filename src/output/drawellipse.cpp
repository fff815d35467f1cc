#include "output/drawellipse.hpp"

#include <cmath>

#include "fit/frame.hpp"
#include "model/angles.hpp"
#include "model/arith.hpp"
#include "output/dxfwriter.hpp"

namespace orbilla {

void drawellipse(textout& d, const params& par, int k) {
    // The major axis, halved again below: the semi-axis along the focal axis
    // is taken as (w - 2c)/2 + c, the focal distance plus the distance from
    // a focus to the vertex, which can differ from w/2 in its last bit. The
    // printed coordinates depend on it; so does where an axis beyond half
    // the range of reals overflows.
    real w = 2 * std::fabs(par.axis(k));
    real c = std::fabs(par.focus());
    real theta = par.rotation();
    frame fr = makeframe(par.cx(), par.cy(), theta);
    place f1 = fr.toworld(c, 0);
    place f2 = fr.toworld(-c, 0);
    real half = w / 2;
    real across = half * half - c * c;
    // A major axis shorter than the focal distance: the fit's ellipse has
    // semi-axes w/2 along the focal axis and sqrt(c c - (w/2)^2) across it,
    // and no right triangle joins its foci to the end of its minor axis.
    bool confocal = across >= 0;
    real a = confocal ? (w - 2 * c) / 2 + c : half;
    real b = confocal ? std::sqrt(across) : std::sqrt(c * c - half * half);
    place a1 = fr.toworld(a, 0);
    place a2 = fr.toworld(-a, 0);
    place b1 = fr.toworld(0, b);
    place b2 = fr.toworld(0, -b);
    checkarith("nel disegno delle ellissi");
    if (k == 1) {
        dxfline(d, "assi", 2, a1.x, a1.y, a2.x, a2.y);
        dxfline(d, "assi", 2, b1.x, b1.y, b2.x, b2.y);
    }
    if (confocal) {
        dxfline(d, "cateti", 3, f1.x, f1.y, b1.x, b1.y);
        dxfline(d, "cateti", 3, f2.x, f2.y, b1.x, b1.y);
    }
    drawarc(d, 500, fr.cx, fr.cy, a, b, -theta);
}

void drawarc(textout& d, int n, real cx, real cy, real a, real b, real psi) {
    real delta = 2 * pi / static_cast<real>(n - 1);
    real spsi;
    real cpsi;
    real sdelta;
    real cdelta;
    sincos(psi, spsi, cpsi);
    sincos(delta, sdelta, cdelta);
    // Cosine and sine of the parametric angle, advanced by rotation: no
    // sine or cosine per point, and the last point is computed, not copied.
    real u = 1;
    real v = 0;
    real px = 0;
    real py = 0;
    for (int i = 1; i <= n; ++i) {
        real p = a * u;
        real q = b * v;
        real x = (p * cpsi + cx) - q * spsi;
        real y = (p * spsi + cy) + q * cpsi;
        real un = u * cdelta - v * sdelta;
        v = v * cdelta + u * sdelta;
        u = un;
        checkarith("nel disegno delle ellissi");
        if (i > 1) dxfline(d, "elisse", 7, x, y, px, py);
        px = x;
        py = y;
    }
}

}  // namespace orbilla
