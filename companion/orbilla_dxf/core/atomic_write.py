"""A file appears only whole: it is written beside its final name and
renamed over it at the end, so a failure leaves no file and an older one
as it was."""
import os
import tempfile


def write_atomically(path: str, data: str | bytes) -> None:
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
