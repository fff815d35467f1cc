"""The power of ten a drawing too small for orbilla is scaled by.

orbilla moves every starting value by a fixed 1.111e-5 drawing units before
its search, and stops the search on a fixed change of the RMS: in a drawing
of 1e-7 the move alone is a hundred times the family, which the search
never comes back from. So a drawing whose span (the larger side of its
points' box) is less than a thousand times that move is scaled by the
power of ten that brings its span to between 100 and 1000, the size at
which orbilla's own example runs, where the move is a part in 1e7 of it.
A power of ten only shifts the decimal point of every number orbilla
prints, so its digits say the same in the user's units; the companion
writes the factor into the drawing it prepares and takes everything it
writes of the run back by it."""
from __future__ import annotations

import math
import re
from collections.abc import Iterable

START_OFFSET = 1.111e-5
SMALLEST_SPAN = 1000 * START_OFFSET
# The span a scaled drawing is brought to, as a power of ten: 100 to 1000.
SCALED_SPAN_DIGITS = 2
# Scaled coordinates stay this far inside a double.
LARGEST_SCALED = 1e300
COMMENT_TEXT = "orbilla-dxf: coordinate dell'ingresso per 1e{}"
COMMENT = re.compile(r"orbilla-dxf: coordinate dell'ingresso per 1e(-?\d+)$")


def spans(points: Iterable[tuple[float, float]]) -> tuple[float, float]:
    """The span of `points` (the larger side of their box) and their
    largest coordinate; 0 and 0 for none."""
    xs, ys = [], []
    for x, y in points:
        xs.append(x)
        ys.append(y)
    if not xs:
        return 0.0, 0.0
    largest = max(max(abs(v) for v in xs), max(abs(v) for v in ys))
    return max(max(xs) - min(xs), max(ys) - min(ys)), largest


def scale_exponent(span: float, largest: float) -> int:
    """k for a drawing of span `span` and largest coordinate `largest` to
    be scaled by 10^k for orbilla: 0 for a span no smaller than
    SMALLEST_SPAN, or of a single point."""
    if not 0 < span < SMALLEST_SPAN:
        return 0
    k = SCALED_SPAN_DIGITS - math.floor(math.log10(span))
    return k if largest * 10.0 ** k <= LARGEST_SCALED else 0


def comment_text(k: int) -> str:
    return COMMENT_TEXT.format(k)


def comment_exponent(line: str) -> int | None:
    """k of the line that records a scale of 10^k (a comment, or a list's
    first line ending in it), None for another line."""
    m = COMMENT.search(line.strip())
    return int(m.group(1)) if m else None


def shifted(value: float, k: int) -> float:
    """`value` times 10^k: the double nearest its shortest text with the
    decimal point moved k places, so that the digits the user gave stay
    (to the last place of a double)."""
    from decimal import Decimal
    return float(Decimal(repr(float(value))).scaleb(k))


def scale_line(k: int, output: str, span: float) -> str:
    """The console's line on a drawing scaled by 10^k."""
    return (f"Disegno scalato di 1e{k} per orbilla: largo {span:.3g}, lo spostamento fisso di {START_OFFSET:g} "
            f"dei valori iniziali di orbilla lo sovrasterebbe; {output} e i file di orbilla sono nelle unita' "
            "scalate, tutto cio' che scrive orbilla-dxf torna nelle unita' dell'ingresso")


def length_text(value: float, width: int, *, scaled: bool) -> str:
    """A length for the console: 6 decimals, or, of a run on scaled
    points, whose lengths in the user's units are below them, 6 digits
    and an exponent."""
    return f"{value:{width}.6e}" if scaled else f"{value:{width}.6f}"
