"""One adatta per folder, and no orbilla started there by anyone else
meanwhile: the same advisory lock on the folder itself that orbilla takes
(flock on a descriptor of the folder, so no file of its own), held from
before anything is read or written to the end. The run of orbilla that
adatta starts inherits the descriptor and, finding the lock held through
it, runs inside it; any other run there is refused with status 209."""
from __future__ import annotations

import contextlib
import errno
import fcntl
import os
from collections.abc import Iterator

from .fault import Fault, os_reason


@contextlib.contextmanager
def folder_lock(folder: str) -> Iterator[int]:
    """Holds the lock of `folder` while the block runs; yields the
    descriptor to hand on to orbilla. Refuses at once, without waiting,
    when another adatta or orbilla holds it."""
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    except OSError as e:
        raise Fault(f"impossibile bloccare la cartella '{folder}': {os_reason(e)}") from None
    try:
        try:
            held = take(fd)
        except OSError as e:
            raise Fault(f"impossibile bloccare la cartella '{folder}': {os_reason(e)}") from None
        if not held:
            raise Fault(f"la cartella '{folder}' e' in uso: un altro 'orbilla-dxf adatta' o un orbilla vi sta "
                        "scrivendo; attendere che finisca, o sceglierne un'altra con --cartella")
        yield fd
    finally:
        os.close(fd)


@contextlib.contextmanager
def lock_if_free(folder: str) -> Iterator[bool]:
    """Whether the lock of `folder` could be had at once, held while the
    block runs if so: for a command that only reads the folder and must
    neither wait for a run going on there nor stop it."""
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        yield False
        return
    try:
        try:
            held = take(fd)
        except OSError:
            held = False
        yield held
    finally:
        os.close(fd)


def take(fd: int) -> bool:
    """Takes the lock on the folder open as `fd` without waiting: False when
    another holds it."""
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return False
    except OSError as e:
        # A file system that keeps no locks: go on as orbilla does.
        if e.errno not in (errno.ENOLCK, errno.EOPNOTSUPP, errno.EINVAL):
            raise
    return True
