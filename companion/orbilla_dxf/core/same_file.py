"""Whether two names are one file: compared by what the system says they
are (device and inode, through every symbolic link, so that a hard link or
a linked folder is seen too), not by how they are written. A name that
does not exist yet is the entry its parent folder would hold, so that two
ways to one folder meet there as well."""
from __future__ import annotations

import os

Key = tuple[object, ...]


def file_key(path: str) -> Key:
    """What `path` names: the file itself where it exists, else the entry
    of its name in its parent folder, else (no parent either) the path
    with its links resolved."""
    try:
        st = os.stat(path)
        return ("file", st.st_dev, st.st_ino)
    except (OSError, ValueError):
        pass
    parent, name = os.path.split(os.path.abspath(path))
    try:
        st = os.stat(parent)
        return ("entry", st.st_dev, st.st_ino, name)
    except (OSError, ValueError):
        return ("path", os.path.realpath(path))


def lies_within(path: str, folder: str) -> bool:
    """Whether `path` is `folder` or a file inside it, however either is
    reached: each folder above the file itself, its links resolved, is
    compared with `folder` as a file."""
    target = file_key(folder)
    if file_key(path) == target:
        return True
    if target[0] != "file":
        return False
    above = os.path.realpath(path)
    while True:
        parent = os.path.dirname(above)
        if parent == above:
            return False
        if file_key(parent) == target:
            return True
        above = parent
