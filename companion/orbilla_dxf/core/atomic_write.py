"""A file appears only whole: it is written beside its final name and
renamed over it at the end, so a failure leaves no file and an older one
as it was."""
import os
import secrets


def write_atomically(path: str, data: str | bytes) -> None:
    """Writes `data` (text or bytes) to `path` whole or not at all; a
    failure is reported against `path` itself."""
    try:
        fd, temp = new_file_beside(path)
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


def new_file_beside(path: str) -> tuple[int, str]:
    """A file of a new temporary name in the folder of `path`, open for
    writing, and its name. The name is joined to `path`'s folder as given,
    not made absolute as tempfile does: under a working folder deeper than
    the system's limit for a whole path only a relative name opens."""
    folder = os.path.dirname(path)
    while True:
        temp = os.path.join(folder, ".orbilla-dxf-" + secrets.token_hex(6))
        try:
            return os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600), temp
        except FileExistsError:
            continue
