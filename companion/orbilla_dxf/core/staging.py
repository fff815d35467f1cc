"""Nothing replaced before it is good: a job's files are made in a hidden
folder of its own inside the folder they are for (the same file system, so
that each moves into place by a rename), and moved there only when every
step succeeded; on a refusal, a fault or a signal the hidden folder goes
and the folder is as it was.

The moves are a record, then the moves: before the first, a journal in
the hidden folder lists every entry of the folder that goes aside (an
older file replaced, a stale one removed) and every new one that comes in,
and is on disk. A kill at any instant leaves either the folder as it was
with a hidden folder and no journal (a staging that never committed,
removed by whoever next holds the folder's lock), or a journal that whoever
next opens the folder carries out to its end (`finish_or_discard`). Each
step is a rename, and whether it was made is read from the folder itself:
an entry set aside is in the hidden folder's `OLD`, a new one is no longer
in the hidden folder."""
from __future__ import annotations

import contextlib
import errno
import json
import os
import shutil
import stat
import tempfile
from collections.abc import Iterable, Iterator
from dataclasses import dataclass

from .fault import Fault, os_reason
from .folder_lock import lock_if_free
from .signals import signals_held

# Every temporary name of the companion begins so: a folder holding only
# such leftovers (of a run killed outright) counts as empty.
PREFIX = ".orbilla-dxf-"
# In the hidden folder, beside the new files, whose names never begin so.
JOURNAL = PREFIX + "giornale"
OLD = PREFIX + "vecchi"


@dataclass(frozen=True)
class Journal:
    """The names, in the folder, of what goes aside and of what comes in."""
    aside: tuple[str, ...]
    placed: tuple[str, ...]


def move_entry(source: str, target: str) -> None:
    """One step of a commit: a rename, which a kill cannot cut in half."""
    os.replace(source, target)


def check_target(path: str, *, folder: bool) -> None:
    """Refuses an entry at `path` that a new file (a new folder, with
    `folder`) cannot replace as a whole. A symbolic link is replaced itself,
    never what it points to."""
    if replaceable(path, folder=folder):
        return
    if folder:
        raise Fault(f"'{path}' non e' una cartella, e adatta vi mette la sottocartella di un giro: spostarlo o "
                    "scegliere un'altra cartella con --cartella")
    what = "e' una cartella" if is_folder(path) else "non e' un file"
    raise Fault(f"'{path}' {what}, e adatta vi mette un file dei risultati: spostarlo o scegliere un'altra cartella "
                "con --cartella")


def replaceable(path: str, *, folder: bool) -> bool:
    """Whether nothing, a file (a folder, with `folder`) or a link is at `path`."""
    try:
        mode = os.lstat(path).st_mode
    except FileNotFoundError:
        return True
    return stat.S_ISLNK(mode) or (stat.S_ISDIR(mode) if folder else stat.S_ISREG(mode))


class Staging:
    def __init__(self, folder: str, hidden: str) -> None:
        self.folder = folder
        self.hidden = hidden
        # Set when the hidden folder must stay: it holds a journal that the
        # next opener carries out (moves neither finished nor undone, or a
        # journal that could not be cleared).
        self.keep = False

    def path(self, name: str) -> str:
        """Where the file `name` is made."""
        return os.path.join(self.hidden, name)

    def commit(self, names: Iterable[str], stale: Iterable[str] = ()) -> None:
        """Moves the finished files and folders `names` into place, and
        removes the `stale` ones of an earlier run from the folder, all of
        it or none, before a signal is taken: every target is checked first,
        then the journal written, then the moves made."""
        with signals_held():
            journal = self.plan(list(names), list(stale))
            try:
                write_journal(self.hidden, journal)
            except OSError as e:
                raise Fault(f"impossibile mettere i risultati nella cartella '{self.folder}': {os_reason(e)}; "
                            "la cartella e' com'era") from None
            done: list[tuple[str, str]] = []
            try:
                carry_out(self.folder, self.hidden, journal, done=done)
            except OSError as e:
                raise Fault(f"impossibile mettere i risultati nella cartella '{self.folder}': {os_reason(e)}; "
                            + self.undo(done)) from None
            try:
                os.remove(os.path.join(self.hidden, JOURNAL))
            except OSError:
                # Every file is in place; the next opener clears the journal.
                self.keep = True

    def plan(self, names: list[str], stale: list[str]) -> Journal:
        """The journal of the commit, once every target is known to take its
        new entry."""
        aside = []
        for name in names:
            if not os.path.lexists(self.path(name)):
                raise OSError(errno.ENOENT, os.strerror(errno.ENOENT), self.path(name))
            target = os.path.join(self.folder, name)
            check_target(target, folder=os.path.isdir(self.path(name)))
            if os.path.lexists(target):
                aside.append(name)
        aside += [name for name in stale if name not in names and os.path.lexists(os.path.join(self.folder, name))]
        return Journal(tuple(aside), tuple(names))

    def undo(self, done: list[tuple[str, str]]) -> str:
        """The moves made, undone last first; says in what state the folder is."""
        try:
            for source, target in reversed(done):
                move_entry(target, source)
            os.remove(os.path.join(self.hidden, JOURNAL))
        except OSError:
            self.keep = True
            return "il prossimo comando che apre la cartella completera' i risultati"
        return "la cartella e' com'era"


def steps(folder: str, hidden: str, journal: Journal) -> list[tuple[str, str, bool]]:
    """Each rename of the journal in its order, as (source, target, whether
    it sets an entry aside): every entry aside before any new one comes in,
    so that a new entry is never taken for an old one."""
    old = os.path.join(hidden, OLD)
    return ([(os.path.join(folder, n), os.path.join(old, n), True) for n in journal.aside]
            + [(os.path.join(hidden, n), os.path.join(folder, n), False) for n in journal.placed])


def carry_out(folder: str, hidden: str, journal: Journal, *, done: list[tuple[str, str]] | None = None) -> None:
    """Makes each rename of the journal not yet made (a commit taken up
    again after a kill), appending each one made to `done`; then the folder
    is on disk."""
    for source, target, aside in steps(folder, hidden, journal):
        if not os.path.lexists(source) or (aside and os.path.lexists(target)):
            continue
        move_entry(source, target)
        if done is not None:
            done.append((source, target))
    sync(folder)


def write_journal(hidden: str, journal: Journal) -> None:
    """The journal, on disk after the new files it names, whole or not at
    all: written aside and renamed to its name."""
    for name in journal.placed:
        sync_tree(os.path.join(hidden, name))
    os.mkdir(os.path.join(hidden, OLD))
    partial = os.path.join(hidden, JOURNAL + ".parziale")
    with open(partial, "w", encoding="utf-8") as f:
        json.dump({"aside": list(journal.aside), "placed": list(journal.placed)}, f)
        f.flush()
        os.fsync(f.fileno())
    os.replace(partial, os.path.join(hidden, JOURNAL))
    sync(hidden)


def plain_name(name: object) -> bool:
    """Whether `name` is one entry of the folder itself, so that a journal
    moves nothing outside it."""
    return (isinstance(name, str) and name not in ("", ".", "..") and "/" not in name and "\0" not in name
            and not name.startswith(PREFIX))


def read_journal(hidden: str) -> Journal | None:
    """The journal of the hidden folder, None when there is no whole one."""
    try:
        with open(os.path.join(hidden, JOURNAL), encoding="utf-8") as f:
            record = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(record, dict):
        return None
    aside, placed = record.get("aside"), record.get("placed")
    if not (isinstance(aside, list) and isinstance(placed, list) and all(map(plain_name, aside + placed))):
        return None
    return Journal(tuple(aside), tuple(placed))


def sync(folder: str) -> None:
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def sync_tree(path: str) -> None:
    """A new file, or a new folder and everything in it, on disk."""
    if os.path.isdir(path):
        for name in os.listdir(path):
            sync_tree(os.path.join(path, name))
        sync(path)
        return
    with open(path, "rb") as f:
        os.fsync(f.fileno())


@contextlib.contextmanager
def staging(folder: str) -> Iterator[Staging]:
    try:
        hidden = tempfile.mkdtemp(dir=folder, prefix=PREFIX)
    except OSError as e:
        raise OSError(e.errno, e.strerror, folder) from None
    stage = Staging(folder, hidden)
    try:
        yield stage
    except Fault as e:
        # The user knows the folder, not the hidden one, which is gone when
        # the message is read: a refusal names each file where it was to be.
        raise Fault(str(e).replace(hidden, folder), status=e.status) from None
    except OSError as e:
        raise OSError(e.errno, e.strerror, shown(e.filename, hidden, folder)) from None
    finally:
        if not stage.keep:
            # A second signal must not cut the removal short.
            with signals_held():
                shutil.rmtree(hidden, ignore_errors=True)


def shown(path: object, hidden: str, folder: str) -> object:
    """A path inside the hidden folder as where its file was to be."""
    return path.replace(hidden, folder) if isinstance(path, str) else path


def hidden_folders(folder: str) -> list[str]:
    """The hidden folders of stagings in `folder`, by name."""
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    return [n for n in sorted(names) if n.startswith(PREFIX) and is_folder(os.path.join(folder, n))]


def is_folder(path: str) -> bool:
    """A folder itself, not a link to one."""
    try:
        return stat.S_ISDIR(os.lstat(path).st_mode)
    except OSError:
        return False


def finish_or_discard(folder: str) -> None:
    """With the folder's lock held: each commit that a kill cut short is
    carried out to its end, each staging that never committed is removed."""
    for name in hidden_folders(folder):
        hidden = os.path.join(folder, name)
        journal = read_journal(hidden)
        if journal is not None:
            try:
                carry_out(folder, hidden, journal)
                # Cleared before anything else goes: with it gone, a hidden
                # folder is a staging that never committed.
                os.remove(os.path.join(hidden, JOURNAL))
            except OSError as e:
                raise Fault(f"impossibile completare i risultati di una corsa interrotta nella cartella "
                            f"'{folder}': {os_reason(e)}") from None
        shutil.rmtree(hidden, ignore_errors=True)


def settle_folder(folder: str) -> None:
    """For a command about to read `folder`: an interrupted commit there is
    finished first, unless a run is going on there, whose files these are."""
    if not hidden_folders(folder):
        return
    with lock_if_free(folder) as held:
        if held:
            finish_or_discard(folder)


def settle_run(path: str) -> None:
    """`settle_folder` for the run that `path` (a file of a run's folder,
    or the folder) belongs to."""
    settle_folder(path if os.path.isdir(path) else os.path.dirname(path) or ".")


def leftovers(folder: str) -> list[str]:
    """The companion's temporary names in `folder`."""
    return [name for name in os.listdir(folder) if name.startswith(PREFIX)]
