"""Nothing replaced before it is good: a job's files are made in a hidden
folder of its own inside the folder they are for (the same file system, so
that each moves into place by a rename), and moved there only when every
step succeeded; on a refusal, a fault or a signal the hidden folder goes
and the folder is as it was."""
from __future__ import annotations

import contextlib
import os
import shutil
import tempfile
from collections.abc import Iterable, Iterator

from .fault import Fault
from .signals import signals_held

# Every temporary name of the companion begins so: a folder holding only
# such leftovers (of a run killed outright) counts as empty.
PREFIX = ".orbilla-dxf-"


class Staging:
    def __init__(self, folder: str, hidden: str) -> None:
        self.folder = folder
        self.hidden = hidden

    def path(self, name: str) -> str:
        """Where the file `name` is made."""
        return os.path.join(self.hidden, name)

    def commit(self, names: Iterable[str], stale: Iterable[str] = ()) -> None:
        """Moves the finished files and folders into place, and removes the
        `stale` ones of an earlier run from the folder, all of it before a
        signal is taken."""
        with signals_held():
            for name in names:
                target = os.path.join(self.folder, name)
                if os.path.isdir(self.path(name)) and os.path.isdir(target):
                    # A rename does not replace a folder that holds files:
                    # the old one goes into the hidden folder, removed after.
                    os.replace(target, os.path.join(self.hidden, PREFIX + "old-" + name))
                os.replace(self.path(name), target)
            for name in stale:
                with contextlib.suppress(FileNotFoundError):
                    os.remove(os.path.join(self.folder, name))


@contextlib.contextmanager
def staging(folder: str) -> Iterator[Staging]:
    hidden = tempfile.mkdtemp(dir=folder, prefix=PREFIX)
    try:
        yield Staging(folder, hidden)
    except Fault as e:
        # The user knows the folder, not the hidden one, which is gone when
        # the message is read: a refusal names each file where it was to be.
        raise Fault(str(e).replace(hidden, folder), status=e.status) from None
    finally:
        # A second signal must not cut the removal short.
        with signals_held():
            shutil.rmtree(hidden, ignore_errors=True)


def leftovers(folder: str) -> list[str]:
    """The companion's temporary names in `folder`."""
    return [name for name in os.listdir(folder) if name.startswith(PREFIX)]
