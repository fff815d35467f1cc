"""The line that shows a batch going on, on standard error and only when
it is a terminal: the fits done, failed and running, and an estimate of
the time left from the pace so far; rewritten in place, cleared at the end.
Piped or redirected, standard error holds only the command's one line."""
from __future__ import annotations

import contextlib
import sys
import time
from collections.abc import Iterator


class BatchProgress:
    def __init__(self, total: int) -> None:
        self.total = total
        self.start = time.monotonic()
        self.stream = sys.stderr if sys.stderr is not None and sys.stderr.isatty() else None
        self.shown = False

    def show(self, done: int, failed: int, running: int) -> None:
        if self.stream is None:
            return
        elapsed = time.monotonic() - self.start
        left = "" if not done else f", circa {minutes((self.total - done) * elapsed / done)} alla fine"
        with contextlib.suppress(OSError, ValueError):
            self.stream.write(f"\r\x1b[Korbilla-dxf: lotto: {done} di {self.total} fatti, {failed} non riusciti, "
                              f"{running} in corso{left}")
            self.stream.flush()
            self.shown = True

    def clear(self) -> None:
        if self.shown and self.stream is not None:
            with contextlib.suppress(OSError, ValueError):
                self.stream.write("\r\x1b[K")
                self.stream.flush()


def minutes(seconds: float) -> str:
    return f"{seconds:.0f} s" if seconds < 90 else f"{seconds / 60:.0f} min"


@contextlib.contextmanager
def batch_progress(total: int) -> Iterator[BatchProgress]:
    shown = BatchProgress(total)
    try:
        yield shown
    finally:
        shown.clear()
