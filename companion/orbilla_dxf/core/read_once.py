"""A run's files read once and its figures worked out once: within
`reading_once()` (adatta's steps), a reader marked `read_once` that is
given a file it already read, unchanged, returns what it returned then
instead of reading and checking it again, and a computation marked
`worked_once` given the same values as before returns the result it gave
them. Outside, every call reads and computes.

A file is the same while its name, its inode, its size and its change time
are: a file rewritten (orbilla run again, a round's file moved) is read
anew. A reader that fails is not remembered, so it fails again the same
way. What is remembered is shared by every caller, who must not change it:
the functions marked return values that their callers only read.
Values are the same when their pickled bytes are, so that a -0.0 or
another NaN is another value, as it may print otherwise."""
from __future__ import annotations

import contextlib
import functools
import hashlib
import os
import pickle
from collections.abc import Callable, Hashable, Iterator
from typing import Any, TypeVar

R = TypeVar("R")

# The readings of the run under way, None outside one.
_readings: dict[tuple[Any, ...], tuple[Any, tuple[Any, ...]]] | None = None


@contextlib.contextmanager
def reading_once() -> Iterator[None]:
    """Remembers readings until the end of the block (an inner block shares the outer one's)."""
    global _readings
    outer = _readings
    if outer is None:
        _readings = {}
    try:
        yield
    finally:
        _readings = outer


def file_identity(path: str) -> tuple[Any, ...] | None:
    try:
        st = os.stat(path)
    except OSError:
        return None
    return os.path.abspath(path), st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns


def argument_key(value: Any) -> Any:
    # A value read before (a report) stands for itself: it is kept alive
    # with the reading, so its identity cannot pass to another.
    return value if isinstance(value, Hashable) else ("id", id(value))


def read_once(reader: Callable[..., R]) -> Callable[..., R]:
    """`reader(path, *more)` remembered within `reading_once()`, by the file
    at `path` and the other arguments."""
    @functools.wraps(reader)
    def remembered(path: str, *more: Any) -> R:
        identity = None if _readings is None else file_identity(path)
        if _readings is None or identity is None:
            return reader(path, *more)
        key = (reader, identity, *(argument_key(m) for m in more))
        if key not in _readings:
            _readings[key] = (reader(path, *more), more)
        result: R = _readings[key][0]
        return result
    return remembered


def worked_once(function: Callable[..., R]) -> Callable[..., R]:
    """`function(*arguments, **keywords)` remembered within
    `reading_once()` by the values of its arguments."""
    @functools.wraps(function)
    def remembered(*arguments: Any, **keywords: Any) -> R:
        if _readings is None:
            return function(*arguments, **keywords)
        values = pickle.dumps((arguments, sorted(keywords.items())), protocol=pickle.HIGHEST_PROTOCOL)
        key = (function, hashlib.sha256(values).digest())
        if key not in _readings:
            _readings[key] = (function(*arguments, **keywords), ())
        result: R = _readings[key][0]
        return result
    return remembered
