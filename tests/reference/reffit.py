"""The fit, written afresh: frame rotation, foot-point solver, signed
residual, RMS objective, coordinate search and its progress blocks.

All arithmetic is numpy.longdouble, in the operation order of the written
algorithm: products and sums are grouped exactly as the formulas read, since
every regrouping changes the last bits and with them the search's path.
"""

import numpy as np

from refnum import (ABOVESTART, ACCEPT, BRACKET, DEGREES, HALF, HALFPI, NUDGE, ONAXIS,
                    ONE, STOPTOL, TEN, ZERO, L, fmtint, fmtreal)

_sin = np.sin
_cos = np.cos
_sqrt = np.sqrt
FIVE = L(5)


def rotate(x, y, angle):
    ca = _cos(angle)
    sa = _sin(angle)
    return x * ca + y * sa, -x * sa + y * ca


def tsolve(a, b, x, y, console):
    """Foot-point parameter in [0, pi/2] of the first-quadrant point (x, y)."""
    if abs(y) < ONAXIS:
        if a * x >= a * a - b * b:
            return ZERO
        y = NUDGE * b
    if abs(x) < ONAXIS:
        if b * y >= b * b - a * a:
            return HALFPI
        x = NUDGE * a
    tlo = ZERO
    glo = -b * y
    thi = HALFPI
    ghi = a * x
    n = 0
    while True:
        t = (ghi * tlo - glo * thi) / (ghi - glo)
        ct = _cos(t)
        st = _sin(t)
        g = a * st * (x - a * ct) - b * ct * (y - b * st)
        if abs(g) <= ACCEPT:
            return t
        if g > ZERO:
            thi = t
            ghi = g
            glo = glo / 2
        else:
            tlo = t
            glo = g
            ghi = ghi / 2
        n += 1
        if n > 100:
            console.line('Errore in tsolve. dt=' + fmtreal(abs(tlo - thi), 14, 9))
            return (tlo + thi) / 2
        if abs(thi - tlo) <= BRACKET:
            return (tlo + thi) / 2


def resid(a, b, cx, cy, theta, px, py, console):
    dx = px - cx
    dy = py - cy
    X, Y = rotate(dx, dy, -theta)
    if X < ZERO:
        X = -X
    if Y < ZERO:
        Y = -Y
    if b == ZERO:
        # the ellipse has collapsed onto its focal segment
        if X <= a:
            return Y
        return _sqrt((X - a) * (X - a) + Y * Y)
    t = tsolve(a, b, X, Y, console)
    c = _cos(t)
    s = _sin(t)
    bc = b * c
    as_ = a * s
    return ((X - a * c) * bc + (Y - b * s) * as_) / _sqrt(bc * bc + as_ * as_)


def semiaxes(st, k):
    c = abs(st.par[1])
    a = abs(st.par[4 + k])
    return a, _sqrt(abs(a * a - c * c))


def sqmall(st):
    s = ZERO
    cx, cy, theta = st.par[2], st.par[3], st.par[4]
    for k in range(1, st.ncurve + 1):
        a, b = semiaxes(st, k)
        xs, ys = st.xpt[k], st.ypt[k]
        for j in range(st.npt[k]):
            r = resid(a, b, cx, cy, theta, xs[j], ys[j], st.console)
            s = r * r + s
    return _sqrt(s / L(st.ntot))


def progressblock(st, rms, out):
    par = st.par
    out.line('Scarto quadratico medio           ' + fmtreal(rms, 14, 9))
    out.line('Coordinata calcolata X centro   ' + fmtreal(par[2], 12, 5))
    out.line('Coordinata calcolata Y centro   ' + fmtreal(par[3], 12, 5))
    out.line('Rotazione calcolata in gradi    ' + fmtreal(par[4] * DEGREES, 12, 5))
    out.line('Distanza calcolata centro fuoco ' + fmtreal(par[1], 12, 5))
    for k in range(1, st.ncurve + 1):
        out.line('Semiasse maggiore calcolato ' + fmtint(k, 2) + ' '
                 + fmtreal(par[4 + k], 12, 5))
    out.line()


class _Stop(Exception):
    pass


class Search:
    """One call of the coordinate search; the step table lives as long as it."""

    def __init__(self, st, nevmax):
        self.st = st
        self.nevmax = nevmax
        self.nev = 0
        self.nrep = 0
        self.first = True
        self.sqmprev = ZERO
        self.latest = ZERO
        self.evaluations = 0
        self.why = None
        self.step = [None] + [st.par[i] / TEN for i in range(1, st.npar + 1)]
        self.start = None
        self.lowest = None
        self.lowestpar = None

    def evaluate(self):
        self.evaluations += 1
        self.latest = sqmall(self.st)
        if self.start is None:
            self.start = self.latest
        if self.lowest is None or self.latest < self.lowest:
            self.lowest = self.latest
            self.lowestpar = list(self.st.par)
        return self.latest

    def check(self):
        if self.first:
            self.first = False
            self.sqmprev = self.latest
            self.nev = 0
            return
        d = self.sqmprev - self.latest
        if d >= ZERO and d < STOPTOL:
            self.stop('settled')
        if self.nrep >= 1000:
            self.stop('blocks')
        if self.latest < self.sqmprev:
            self.sqmprev = self.latest
        self.nev = 0
        self.nrep += 1
        progressblock(self.st, self.latest, self.st.console)
        progressblock(self.st, self.latest, self.st.report)

    def stop(self, why):
        self.st.sqm = self.latest
        self.why = why
        raise _Stop

    def idle(self, i):
        """The semi-major axis of a curve without points cannot move the RMS."""
        return i > 4 and self.st.npt[i - 4] == 0

    def linesearch(self, i):
        par = self.st.par
        while True:
            f0 = self.evaluate()
            nstep = 0
            h = self.step[i]
            par[i] = par[i] + h
            f1 = self.evaluate()
            if not f1 < f0:
                h = -h
                par[i] = par[i] + h
                f0, f1 = f1, f0
            while True:
                nstep += 1
                par[i] = par[i] + h
                f2 = self.evaluate()
                self.nev += 1
                if self.nev == self.nevmax:
                    self.check()
                if f2 > f1:
                    t = (f0 - f1) / (f2 - f1) + ONE
                    t = ONE / t + HALF
                    par[i] = par[i] - h * t
                    self.step[i] = self.step[i] * L(nstep) / FIVE
                    return
                if nstep == 10:
                    with np.errstate(over='ignore'):
                        grown = self.step[i] * TEN
                    if not np.isfinite(grown):
                        self.stop('range %d' % i)
                    self.step[i] = grown
                    break

    def run(self):
        try:
            while True:
                for i in range(1, self.st.npar + 1):
                    if not self.idle(i):
                        self.linesearch(i)
        except _Stop:
            pass

    def above(self):
        """A final RMS above the first evaluation's by more than ABOVESTART
        of it: the run is put back on the lowest point evaluated (the first
        of equal ones). Returns the final, start and lowest RMS then, else
        None."""
        if not self.st.sqm - self.start > self.start * ABOVESTART:
            return None
        ended = (self.st.sqm, self.start, self.lowest)
        self.st.par[:] = self.lowestpar
        self.st.sqm = self.lowest
        return ended


def fitsearch(st, nevmax):
    """Returns the number of evaluations, why the search stopped
    ('settled', 'blocks': the check after the 1000th block, or 'range i': a
    step of parameter i that would leave the range) and, for a search that
    ended above its start by more than ABOVESTART of it, its final, start and
    lowest RMS (else None)."""
    s = Search(st, nevmax)
    s.run()
    return s.evaluations, s.why, s.above()
