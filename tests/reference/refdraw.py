"""The drawing file's entities, the ellipse drawing and the residual listing."""

import numpy as np

from refnum import ONE, TWO, TWOPI, ZERO, L, fmtint, fmtreal
from reffit import resid, rotate, semiaxes


def dxfcoord(out, offset, x, y):
    out.line(fmtint(10 + offset, 3))
    out.line(fmtreal(x, 16, 11))
    out.line(fmtint(20 + offset, 3))
    out.line(fmtreal(y, 16, 11))
    out.line(fmtint(30 + offset, 3))
    out.line(fmtreal(ZERO, 16, 11))


def _head(out, kind, layer, colour):
    out.line('  0')
    out.line(kind)
    out.line('  8')
    out.line(layer)
    out.line(' 62')
    out.line(fmtint(colour, 6))


def dxfpoint(out, layer, colour, x, y):
    _head(out, 'POINT', layer, colour)
    dxfcoord(out, 0, x, y)


def dxfline(out, layer, colour, x1, y1, x2, y2):
    _head(out, 'LINE', layer, colour)
    dxfcoord(out, 0, x1, y1)
    dxfcoord(out, 1, x2, y2)


def drawarc(out, n, cx, cy, a, b, psi):
    delta = TWOPI / L(n - 1)
    cp, sp = np.cos(psi), np.sin(psi)
    cd, sd = np.cos(delta), np.sin(delta)
    u, v = ONE, ZERO
    prev = None
    for i in range(1, n + 1):
        p = a * u
        q = b * v
        X = (p * cp + cx) - q * sp
        Y = (p * sp + cy) + q * cp
        u, v = u * cd - v * sd, v * cd + u * sd
        if i > 1:
            dxfline(out, 'elisse', 7, X, Y, prev[0], prev[1])
        prev = (X, Y)


def drawellipse(st, first, w):
    out = st.drawing
    c = abs(st.par[1])
    cx, cy, theta = st.par[2], st.par[3], st.par[4]

    def place(p, q):
        xr, yr = rotate(p, q, theta)
        return cx + xr, cy + yr

    f1 = place(c, ZERO)
    f2 = place(-c, ZERO)
    half = w / TWO
    real = half >= c
    if real:
        a = (w - TWO * c) / TWO + c
        b = np.sqrt(half * half - c * c)
    else:
        # no real minor axis from the foci: draw the a-by-b ellipse instead
        a = half
        b = np.sqrt(c * c - a * a)
    a1, a2 = place(a, ZERO), place(-a, ZERO)
    b1, b2 = place(ZERO, b), place(ZERO, -b)
    if first:
        dxfline(out, 'assi', 2, *a1, *a2)
        dxfline(out, 'assi', 2, *b1, *b2)
    if real:
        dxfline(out, 'cateti', 3, *f1, *b1)
        dxfline(out, 'cateti', 3, *f2, *b1)
    drawarc(out, 500, cx, cy, a, b, -theta)


def listpoints(st):
    rep, par = st.report, st.par
    cx, cy, theta = par[2], par[3], par[4]
    twice = TWO * st.sqm
    for k in range(1, st.ncurve + 1):
        s = ZERO
        rep.line("Punti sull'orbilla " + fmtint(k, 2))
        rep.line('          X            Y          Scarto (val. neg. -> punto interno)')
        a, b = semiaxes(st, k)
        for j in range(1, st.npt[k] + 1):
            x, y = st.xpt[k][j - 1], st.ypt[k][j - 1]
            r = resid(a, b, cx, cy, theta, x, y, st.console)
            rep.put(fmtint(j, 3) + ' ' + fmtreal(x, 12, 6) + ' ' + fmtreal(y, 12, 6)
                    + ' ' + fmtreal(r, 14, 9))
            if abs(r) > twice:
                rep.line('  **')
                dxfpoint(st.drawing, 'Maggiore_scarto_doppio', 1, x, y)
            elif abs(r) > st.sqm:
                rep.line('  *')
                dxfpoint(st.drawing, 'Scarto', 2, x, y)
            else:
                rep.endline()
                dxfpoint(st.drawing, 'Minore_scarto', 7, x, y)
            s = s + r * r
        rms = np.sqrt(s / L(st.npt[k])) if st.npt[k] > 0 else ZERO
        rep.line('SQM curva ' + fmtreal(rms, 14, 9))
        rep.line()
