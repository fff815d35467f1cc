#!/usr/bin/python3
"""Reference run of the ellipse fit, used as a test oracle.

Reads the answers on standard input, works in the current folder and writes
the same console text and the same three files (orbilla.txt, orbilla.coe,
orbilla.dxf) as the program should, byte for byte, and on standard error the
number of evaluations, why the search stopped and the RMS of a search that
ended above its start (warnings are the test's to expect).  Besides the normal path
it covers one kind of fault, the arithmetic one: numpy traps the first
operation that divides by zero, overflows or is invalid, and the run ends
there with the two fatal lines and the fault's exit status (the files are
then not compared; the report is written only at the end here).  Slow (a
Python loop per foot point), so keep the inputs small.
"""

import sys

import numpy as np

from refnum import DEGREES, OFFSET, PI, L, NumberFault, fmtint, fmtreal
from reftext import TextIn, TextOut
from reffit import fitsearch, semiaxes
from refdraw import drawellipse, listpoints

TITLE = "Programma per l'interpolazione di una o piu' ellissi"
CREDIT = 'Adattamento di ellissi concentriche e confocali a curve digitalizzate'
MAXPAR = 100

PROMPTS = [
    ('Coordinata approssimata X centro   ', 2),
    ('Coordinata approssimata Y centro   ', 3),
    ('Rotazione approssimata in gradi    ', 4),
    ('Distanza approssimata centro fuoco ', 1),
]


class RunState:
    def __init__(self, answers):
        self.xpt = [None]
        self.ypt = [None]
        self.npt = [0]
        self.ncurve = 0
        self.ntot = 0
        self.par = [L(0)] * (MAXPAR + 1)
        self.npar = 0
        self.sqm = L(0)
        self.infile = b''
        self.coefloaded = False
        self.keys = TextIn(answers)
        self.console = TextOut()
        self.report = TextOut()
        self.drawing = TextOut()
        self.evaluations = 0
        self.stopped = None
        self.above = None

    def addcurve(self):
        self.ncurve += 1
        self.xpt.append([])
        self.ypt.append([])
        self.npt.append(0)

    def addpoint(self, x, y):
        self.xpt[self.ncurve].append(x)
        self.ypt[self.ncurve].append(y)
        self.npt[self.ncurve] += 1


def readpts(st, name):
    st.addcurve()
    f = TextIn.openfile(name)
    n = f.readint()
    f.skipline()
    for _ in range(n):
        x = f.readreal()
        y = f.readreal()
        f.skipline()
        st.addpoint(x, y)


def readdxf(st, name):
    f = TextIn.openfile(name)
    while not f.atend():
        if f.readline() == b'ENTITIES':
            break
    while not f.atend():
        if f.readline() != b'POLYLINE':
            continue
        st.addcurve()
        while not f.atend():
            line = f.readline()
            if line == b'VERTEX':
                while not f.atend() and f.readline()[:3] != b' 10':
                    pass
                x = f.readreal()
                f.skipline()
                f.skipline()
                y = f.readreal()
                f.skipline()
                st.addpoint(x, y)
            elif line == b'SEQEND':
                break


def readcoef(st):
    f = TextIn.openfile(st.infile)
    st.infile = f.readline()
    n = f.readint()
    f.skipline()
    for k in range(1, n + 1):
        st.par[k] = f.readreal()
        f.skipline()
    st.coefloaded = True


def readpoints(st, name):
    if name[-1:] == b't':
        readpts(st, name)
    else:
        readdxf(st, name)


def readinput(st):
    if st.infile[-1:] == b'e':
        readcoef(st)
        # the coefficient file's first line names the point file of its run;
        # another coefficient file there would be a fault (106), not followed
        if st.infile[-1:] == b'e':
            raise NumberFault(st.infile)
        readpoints(st, st.infile)
    else:
        readpoints(st, st.infile)


def dialogue(st):
    con, rep = st.console, st.report
    con.line(TITLE)
    con.line(CREDIT)
    con.line()
    con.put('Immetti nome file ingresso (spline DXF) ')
    st.infile = st.keys.readline()
    readinput(st)
    rep.line(TITLE)
    rep.line(CREDIT)
    rep.line()
    rep.put('File ingresso ')
    rep.put(st.infile)
    rep.endline()
    rep.line()
    for k in range(1, st.ncurve + 1):
        rep.line('Numero punti letti curva ' + fmtint(k, 2) + ' ' + fmtint(st.npt[k]))
    rep.line()
    for k in range(1, st.ncurve + 1):
        rep.line('Curva ' + fmtint(k, 2))
        for j in range(1, st.npt[k] + 1):
            rep.line(fmtint(j, 4) + '  X ' + fmtreal(st.xpt[k][j - 1], 12, 4)
                     + '  Y ' + fmtreal(st.ypt[k][j - 1], 12, 4))
        rep.line()
    rep.line()
    st.ntot = sum(st.npt[1:st.ncurve + 1])
    st.npar = st.ncurve + 4
    labels = PROMPTS + [('Semiasse maggiore approssimato ' + fmtint(k, 2) + ' ', 4 + k)
                        for k in range(1, st.ncurve + 1)]
    if not st.coefloaded:
        for label, index in labels:
            con.put(label)
            st.par[index] = st.keys.readreal()
            st.keys.skipline()
    for label, index in labels:
        rep.line(label + fmtreal(st.par[index], 12, 5))
    rep.line()


def writecoef(st):
    coe = TextOut()
    coe.put(st.infile)
    coe.endline()
    coe.line(fmtint(st.npar))
    for k in range(1, st.npar + 1):
        coe.line(fmtreal(st.par[k], 14, 9))
    with open('orbilla.coe', 'wb') as f:
        f.write(coe.text())


def fitrun(st):
    par = st.par
    par[4] = par[4] * PI / L(180)
    for k in range(1, st.npar + 1):
        par[k] = par[k] + OFFSET
    st.evaluations, st.stopped, st.above = fitsearch(st, 500)
    con = st.console
    con.line('Scarto ' + fmtreal(st.sqm, 14, 9))
    con.line()
    for k in range(1, st.npar + 1):
        con.line(fmtreal(par[k], 14, 9))
    for line in ('  0', 'SECTION', '  2', 'ENTITIES'):
        st.drawing.line(line)
    rep = st.report
    rep.line('Valori finali parametri ellissi interpolanti')
    rep.line('Scarto quadratico medio ' + fmtreal(st.sqm, 12, 9))
    rep.line()
    rep.line('Distanza fuoco centro ' + fmtreal(abs(par[1]), 14, 9))
    rep.line('Delta X               ' + fmtreal(par[2], 14, 9))
    rep.line('Delta Y               ' + fmtreal(par[3], 14, 9))
    rep.line('Rotazione in gradi    ' + fmtreal(par[4] * DEGREES, 14, 9))
    for k in range(1, st.ncurve + 1):
        a, b = semiaxes(st, k)
        rep.line('Semiasse maggiore  ' + fmtint(k, 2) + ' ' + fmtreal(a, 14, 9))
        rep.line('Semiasse minore    ' + fmtint(k, 2) + ' ' + fmtreal(b, 14, 9))
    rep.line()


def finish(st):
    listpoints(st)
    with open('orbilla.txt', 'wb') as f:
        f.write(st.report.text())
    for k in range(1, st.ncurve + 1):
        drawellipse(st, k == 1, L(2) * abs(st.par[4 + k]))
    for line in ('  0', 'ENDSEC', '  0', 'EOF'):
        st.drawing.line(line)
    with open('orbilla.dxf', 'wb') as f:
        f.write(st.drawing.text())


# The exit status of a trapped operation, by the first kind numpy names:
# it tests division by zero before overflow before invalid.
ARITHCODES = [('divide by zero', 200), ('overflow', 205), ('invalid', 207)]


def arithcode(error):
    for words, code in ARITHCODES:
        if words in str(error):
            return code
    raise error


def run(answers):
    """One whole run in the current folder; returns (console bytes, state,
    exit status)."""
    old = np.seterr(all='raise', under='ignore')
    st = RunState(answers)
    code = 0
    try:
        dialogue(st)
        writecoef(st)
        fitrun(st)
        finish(st)
    except FloatingPointError as error:
        code = arithcode(error)
        st.console.line('ERRORE NON RECUPERABILE. TERMINO IL PROGRAMMA.')
        st.console.line('Per uscire dal programma premere RETURN')
    finally:
        np.seterr(**old)
    return st.console.text(), st, code


def main():
    console, st, code = run(sys.stdin.buffer.read())
    sys.stdout.buffer.write(console)
    sys.stdout.buffer.flush()
    print('evaluations: %d' % st.evaluations, file=sys.stderr)
    print('stop: %s' % st.stopped, file=sys.stderr)
    if st.above:
        print('above start: %s %s %s' % tuple(fmtreal(v, 0, 9) for v in st.above), file=sys.stderr)
    sys.exit(code)


if __name__ == '__main__':
    main()
