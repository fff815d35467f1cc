"""The sign of life of a long step: on a terminal, the step's name and its
seconds, cleared at the end; on a pipe or a file, nothing at all, so that
standard error holds only the one line of a refusal. The terminal is a
pseudo-terminal the test reads; the step lasts until the line is read,
not for a time."""
import io
import os
import pty
import threading

from orbilla_dxf.core import progress as progress_module
from orbilla_dxf.core.progress import progress


def test_on_a_terminal_the_step_shows_and_is_cleared(monkeypatch):
    master, slave = pty.openpty()
    terminal = os.fdopen(slave, "w")
    monkeypatch.setattr("sys.stderr", terminal)
    monkeypatch.setattr(progress_module, "FIRST", 0.0)
    seen = b""
    with progress("lettura di 'grande.dxf'"):
        while b" s" not in seen:
            seen += os.read(master, 1024)
    terminal.flush()
    seen += os.read(master, 1024)
    terminal.close()
    os.close(master)
    assert seen.startswith(b"\rorbilla-dxf: lettura di 'grande.dxf'... 0 s"), seen
    assert seen.endswith(b"\r\x1b[K"), seen


def test_elsewhere_nothing_is_written_and_no_thread_runs(monkeypatch):
    stream = io.StringIO()
    monkeypatch.setattr("sys.stderr", stream)
    monkeypatch.setattr(progress_module, "FIRST", 0.0)
    before = threading.active_count()
    with progress("lettura di 'grande.dxf'"):
        during = threading.active_count()
    assert during == before and stream.getvalue() == ""
