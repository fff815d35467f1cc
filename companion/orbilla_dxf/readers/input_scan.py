"""Whether a file can be the input a report was made from, told in one pass
over its bytes, in chunks, without parsing it: a drawing must hold a
POLYLINE per curve and a VERTEX per point of the report, a plain point list
(a name ending in a lower-case t) must announce the report's one curve's
point count, and neither may be larger than a drawing of those points
could reasonably be. Parsing a drawing of some megabytes takes ezdxf tens
of seconds and hundreds of megabytes; this takes a fraction of that and
memory that does not grow with the file."""
from __future__ import annotations

import os
import re
from collections.abc import Iterator

CHUNK = 1 << 20
# A keyword line or a count is short: of a longer line only its start is
# kept, so that a file without line ends costs no more memory than a chunk.
LINE_START = 256

# prepara writes a vertex in at most about 350 bytes (its layer name, of up
# to 255 characters, and two coordinates of up to 24), a polyline's own
# entities in as many again, and some hundred bytes before them. The bound
# is three times that per point and per curve, with a megabyte for the
# header and tables of a drawing written by a CAD program: a file larger
# than this is not one of the report's points.
BYTES_PER_POINT = 1024
BYTES_PER_CURVE = 1024
BYTES_BEFORE_ENTITIES = 1 << 20

ENTITIES = re.compile(rb"^[ \t]*ENTITIES[ \t]*\r?$", re.MULTILINE)
CURVE_OR_POINT = re.compile(rb"^[ \t]*(POLYLINE|VERTEX)[ \t]*\r?$", re.MULTILINE)


def largest_input(npt: list[int]) -> int:
    """The largest file that can hold curves of `npt` points."""
    return BYTES_BEFORE_ENTITIES + BYTES_PER_CURVE * len(npt) + BYTES_PER_POINT * sum(npt)


def line_blocks(path: str) -> Iterator[bytes]:
    """The file in blocks of whole lines, each block starting where a line
    does. Of a line that runs past a chunk only its first LINE_START bytes
    and its last chunk's part are kept: memory stays within two chunks."""
    with open(path, "rb") as f:
        carry = b""
        while chunk := f.read(CHUNK):
            end = chunk.rfind(b"\n")
            if end < 0:
                carry = (carry + chunk)[:LINE_START]
                continue
            yield carry + chunk[:end + 1]
            carry = chunk[end + 1:][:LINE_START]
        if carry:
            yield carry


def drawing_counts(path: str) -> tuple[int, int]:
    """The POLYLINE and VERTEX entities after the drawing's ENTITIES line,
    as lines of their own."""
    curves = points = 0
    inside = False
    for block in line_blocks(path):
        if not inside:
            start = ENTITIES.search(block)
            if start is None:
                continue
            inside, block = True, block[start.end():]
        for kind in CURVE_OR_POINT.findall(block):
            if kind == b"POLYLINE":
                curves += 1
            else:
                points += 1
    return curves, points


def announced_count(path: str) -> int | None:
    """The first number of a plain list, as its reader takes it: the first
    field of the first line that holds something and is no remark."""
    first = True
    for block in line_blocks(path):
        if first and block.startswith(b"\xef\xbb\xbf"):
            block = block[3:]
        first = False
        for raw in block.splitlines():
            try:
                line = raw.decode("utf-8")
            except UnicodeDecodeError:
                line = raw.decode("latin-1")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            try:
                return int(line.split()[0])
            except ValueError:
                return None
    return None


def may_hold(path: str, npt: list[int]) -> bool:
    """Whether the file at `path` can hold curves of `npt` points as
    orbilla reads them; False means it is not worth parsing."""
    try:
        if os.path.getsize(path) > largest_input(npt):
            return False
        if path.endswith("t"):
            return len(npt) == 1 and announced_count(path) == npt[0]
        return drawing_counts(path) == (len(npt), sum(npt))
    except OSError:
        return False
