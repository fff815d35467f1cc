"""A sign of life for a step that can take more than a few seconds (reading
a large drawing, drawing a large picture): on standard error, only when it
is a terminal, the step's name and the seconds it has taken so far, on one
line rewritten in place and cleared at the end. Piped or redirected, the
companion's standard error holds only its one line of a refusal. A step
inside another (the drawing read while esporta reads its input) shows
nothing of its own: the outer step names what the user waits for."""
from __future__ import annotations

import contextlib
import sys
import threading
import time
from collections.abc import Iterator

FIRST = 2.0   # seconds before the line appears: a short step shows nothing
EVERY = 1.0

_shown_steps: list[str] = []   # the steps under way that own the line


@contextlib.contextmanager
def progress(step: str) -> Iterator[None]:
    stream = sys.stderr
    if stream is None or not stream.isatty() or _shown_steps:
        yield
        return
    _shown_steps.append(step)
    done = threading.Event()
    shown = False

    def show() -> None:
        nonlocal shown
        start = time.monotonic()
        if done.wait(FIRST):
            return
        while not done.is_set():
            with contextlib.suppress(OSError, ValueError):
                stream.write(f"\rorbilla-dxf: {step}... {time.monotonic() - start:.0f} s")
                stream.flush()
                shown = True
            done.wait(EVERY)

    thread = threading.Thread(target=show, daemon=True)
    thread.start()
    try:
        yield
    finally:
        done.set()
        thread.join()
        _shown_steps.pop()
        if shown:
            with contextlib.suppress(OSError, ValueError):
                stream.write("\r\x1b[K")
                stream.flush()
