"""How far a number orbilla printed may lie from the value it worked with.

orbilla computes in 80-bit extended precision and prints a fixed count of
decimals (at most 18 significant digits, zeros after them; from 1e36 on a
mantissa and an exponent), rounded to nearest, a tie either way. The
companion reads the text into a double, which rounds it again, and works
in doubles. So a value printed with d decimals may lie half a unit of its
last digit from orbilla's own (a tie exactly that far, none further), and
a few units in the last place of a double beyond; two printings of one
value, with different decimals, the sum of both. Every comparison of what
orbilla printed with what is read or worked out here allows these and
nothing wider, so that an edit of a unit beyond a tie still shows where a
double can tell it."""
from __future__ import annotations

import math

SIGNIFICANT = 18           # digits orbilla writes before it writes zeros
SCIENTIFIC_EXPONENT = 36   # from 1e36 on orbilla writes a mantissa and an exponent
SCIENTIFIC = 10.0 ** SCIENTIFIC_EXPONENT

# Units in the last place of a double that a value read from orbilla's
# text and worked with here may be off by: the reading rounds it, and so
# does each of the few operations of a check. orbilla prints more digits
# than a double holds once a value passes about 1e7 (at 9 decimals).
DOUBLE_ULPS = 4


def half_unit(value: float, decimals: int) -> float:
    """How far the value printed may lie from the one computed: half its
    last decimal, its last significant digit, or from 1e36 on, where orbilla
    writes an exponent, its mantissa's last decimal."""
    if abs(value) >= SCIENTIFIC:
        return 0.5 * 10.0 ** (math.floor(math.log10(abs(value))) - decimals)
    return max(0.5 * 10.0 ** -decimals, abs(value) * 10.0 ** (1 - SIGNIFICANT))


def allowance(value: float, decimals: int) -> float:
    """How far a value read from orbilla's text, printed with `decimals`,
    may lie from the one orbilla computed: its half-unit, and what a double
    of it may be off by."""
    return half_unit(value, decimals) + DOUBLE_ULPS * math.ulp(value)


def written(value: float, decimals: int) -> str:
    """`value` in orbilla's notation, for a message: fixed, or from 1e36
    on a mantissa and an exponent."""
    return f"{value:.{decimals}e}" if abs(value) >= SCIENTIFIC else f"{value:.{decimals}f}"


def agree(printed: float, decimals: int, other: float, other_decimals: int | None = None) -> bool:
    """Whether `printed`, printed by orbilla with `decimals`, may be of the
    same value as `other`: orbilla's printing of it with `other_decimals`,
    or, without them, a double read from a file or worked out here."""
    other_slack = DOUBLE_ULPS * math.ulp(other) if other_decimals is None else allowance(other, other_decimals)
    return abs(printed - other) <= allowance(printed, decimals) + other_slack
