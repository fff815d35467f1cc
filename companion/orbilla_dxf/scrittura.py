"""Writing the files orbilla reads: a drawing of classic polylines and a
plain point list. Every line ends in CR LF, group codes are right-aligned
in three characters, and a coordinate is the shortest text that reads back
as the same double.

A file appears only whole: it is written beside its final name and renamed
over it at the end, so a failure leaves no file and an older one as it was."""
import os
import tempfile
from collections.abc import Iterable

from .curva import Curva
from .limiti import PAROLECHIAVE

LAYERBASE = "curva"


def numero(v: float) -> str:
    return repr(float(v))


def layerlecito(name: str | None) -> str:
    """A layer name orbilla's line scanner cannot mistake for a keyword or
    for the group code 10."""
    if not name or name in PAROLECHIAVE or name.startswith(" 10") or any(c in name for c in "\r\n\x1a"):
        return LAYERBASE
    return name


def testodisegno(curve: Iterable[Curva]) -> str:
    """The drawing: one POLYLINE with its VERTEX entities per curve, in the
    order given, each on the layer it came from."""
    out = ["  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1009", "  0", "ENDSEC",
           "  0", "SECTION", "  2", "ENTITIES"]
    for c in curve:
        layer = layerlecito(c.layer)
        out += ["  0", "POLYLINE", "  8", layer, " 66", "     1", " 10", "0.0", " 20", "0.0", " 30", "0.0"]
        for x, y in c.punti:
            out += ["  0", "VERTEX", "  8", layer, " 10", numero(x), " 20", numero(y), " 30", "0.0"]
        out += ["  0", "SEQEND", "  8", layer]
    out += ["  0", "ENDSEC", "  0", "EOF"]
    return "".join(line + "\r\n" for line in out)


def testoelenco(curva: Curva, origine: str) -> str:
    """The plain list: the count (with a remark, which orbilla skips), then
    one X Y pair per line."""
    lines = [f"{len(curva.punti)} punti da {origine}"]
    lines += [f"{numero(x)} {numero(y)}" for x, y in curva.punti]
    return "".join(line + "\r\n" for line in lines)


def scrivi(path: str, data: str | bytes) -> None:
    """Writes `data` (text or bytes) to `path` whole or not at all; a
    failure is reported against `path` itself."""
    try:
        folder = os.path.dirname(os.path.abspath(path))
        fd, temp = tempfile.mkstemp(dir=folder, prefix=".orbilla-dxf-")
    except OSError as e:
        raise OSError(e.errno, e.strerror, path) from None
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data.encode("utf-8") if isinstance(data, str) else data)
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temp, 0o666 & ~mask)
        os.replace(temp, path)
    except OSError as e:
        os.remove(temp)
        raise OSError(e.errno, e.strerror, path) from None
    except BaseException:
        os.remove(temp)
        raise
