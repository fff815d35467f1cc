"""Extended reals for the reference run: constants, number parsing and the
int:w / real:w:d writer.

Every real is a numpy.longdouble, which must be the x87 80-bit extended format:
the import stops the run with a message where it is not.  Constants are
built from decimal strings, never through a Python float, so that each is the
extended real nearest to its decimal.  The writer works on the exact binary
value (as an integer ratio), so its rounding does not depend on any library
formatter.
"""

import re

import numpy as np


def extendedfault(kind):
    """Why the numpy type `kind` is not the x87 80-bit extended format, or
    None when it is: a 64-bit significand with an explicit integer bit and a
    15-bit exponent, little-endian in the first 10 of 12 or 16 bytes."""
    info = np.finfo(kind)
    name = np.dtype(kind).name
    if info.nmant != 63 or info.nexp != 15:
        return '%s has %d significand bits after the point and a %d-bit exponent, not 63 and 15' % (
            name, info.nmant, info.nexp)
    if np.dtype(kind).itemsize not in (12, 16):
        return '%s takes %d bytes, not 12 or 16' % (name, np.dtype(kind).itemsize)
    # -1.5: sign and exponent 0xbfff, significand 0xc000000000000000 with
    # the integer bit stored.
    raw = np.array(-1.5, dtype=kind).tobytes()[:10]
    if raw != bytes.fromhex('00000000000000c0ffbf'):
        return '%s stores -1.5 as %s, not as the x87 format does' % (name, raw.hex())
    return None


# Every result of the reference depends on this format: refuse to compute in
# any other rather than give other digits.
_FAULT = extendedfault(np.longdouble)
if _FAULT is not None:
    raise SystemExit('the reference needs numpy.longdouble to be the 80-bit x87 extended format: ' + _FAULT)

L = np.longdouble

ZERO = L(0)
ONE = L(1)
TWO = L(2)
TEN = L(10)
HALF = L('0.5')
PI = L('3.141592653589793238462643383279502884')
TWOPI = L('6.283185307179586476925286766559005768')
HALFPI = PI / TWO
DEGREES = L('57.29577951308232')
OFFSET = L('1.111e-05')
ONAXIS = L('1e-10')
NUDGE = L('1e-8')
ACCEPT = L('1e-20')
BRACKET = L('1e-8')
STOPTOL = L('1e-10')
# A search that ends above its start by more than this part of it is put back.
ABOVESTART = L('1e-6')
SCIENTIFIC_FROM = L('1e36')

_REAL = re.compile(rb'[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?\Z')
_WHOLE = re.compile(rb'[+-]?[0-9]+\Z')


class NumberFault(Exception):
    """A token that is not a number of the expected kind (fault 106)."""


def parsereal(token):
    """Real from its text: strtold-style nearest rounding through numpy."""
    if not _REAL.match(token):
        raise NumberFault(token)
    return L(token.decode('ascii'))


def parsewhole(token):
    if not _WHOLE.match(token):
        raise NumberFault(token)
    return int(token)


def _roundhalfeven(num, den):
    """num/den (den > 0, num >= 0) rounded to an integer, ties to even."""
    q, r = divmod(num, den)
    if 2 * r > den or (2 * r == den and q % 2 == 1):
        q += 1
    return q


def _decade(num, den):
    """The E with 10**E <= num/den < 10**(E+1), for num/den > 0."""
    e = len(str(num // den)) - 1 if num >= den else -1
    if num < den:
        # below 1: step down until 10**e <= value
        while num * 10 ** (-e) < den:
            e -= 1
    return e


def fmtint(v, w=0):
    return str(int(v)).rjust(w)


def _scientific(neg, num, den, d):
    e = _decade(num, den)
    scale = e - d
    if scale >= 0:
        m = _roundhalfeven(num, den * 10 ** scale)
    else:
        m = _roundhalfeven(num * 10 ** (-scale), den)
    if m >= 10 ** (d + 1):
        m //= 10
        e += 1
    digits = str(m)
    body = digits[0] + ('.' + digits[1:] if d > 0 else '')
    sign = '-' if e < 0 else '+'
    return ('-' if neg else '') + body + 'e' + sign + str(abs(e)).rjust(2, '0')


def fmtreal(x, w, d):
    """real:w:d: fixed notation with d decimals, at least w wide, never cut.

    Up to 18 significant digits the exact value is rounded to d decimals
    (ties to even); beyond that only the first 18 digits carry the value and
    the rest are written as 0.  From 1e36 in magnitude: d-decimal scientific.
    """
    x = L(x)
    if not np.isfinite(x):
        raise ValueError('non-finite value reached the writer')
    neg = bool(np.signbit(x))
    ax = abs(x)
    num, den = ax.as_integer_ratio()
    if ax >= SCIENTIFIC_FROM:
        return _scientific(neg, num, den, d).rjust(w)
    q = _roundhalfeven(num * 10 ** d, den)
    if len(str(q)) > 18 and q != 0:
        e = _decade(num, den)
        scale = e - 17
        if scale >= 0:
            q18 = _roundhalfeven(num, den * 10 ** scale)
        else:
            q18 = _roundhalfeven(num * 10 ** (-scale), den)
        assert scale + d >= 0
        q = q18 * 10 ** (scale + d)
    ip, fp = divmod(q, 10 ** d)
    text = str(ip) + ('.' + str(fp).rjust(d, '0') if d > 0 else '')
    return (('-' if neg else '') + text).rjust(w)
