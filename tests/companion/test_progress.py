"""The sign of life of a long step: on a terminal, the step's name and its
seconds, cleared at the end; on a pipe or a file, nothing at all, so that
standard error holds only the one line of a refusal. The terminal is a
pseudo-terminal the test reads; the step lasts until the line is read,
not for a time: the work a step does waits, inside it, for its line."""
import io
import os
import pty
import select
import threading

import pytest

from orbilla_dxf.commands import esporta
from orbilla_dxf.core import progress as progress_module
from orbilla_dxf.core.progress import progress
from orbilla_dxf.model import fit_check, result_errors, weighted_fit
from orbilla_dxf.pictures import cad_drawing
from orbilla_dxf.readers import input_points
from runs import HANG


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


def test_a_step_inside_another_leaves_the_line_to_it(monkeypatch):
    """esporta's reading of its input holds the drawing reader's own step:
    one line, the outer step's, and no second writer on it."""
    master, slave = pty.openpty()
    terminal = os.fdopen(slave, "w")
    monkeypatch.setattr("sys.stderr", terminal)
    monkeypatch.setattr(progress_module, "FIRST", 0.0)
    try:
        with progress("lettura di 'curve.dxf'"):
            outer = threading.active_count()
            with progress("lettura di 'interno.dxf'"):
                inner = threading.active_count()
            seen = read_until(master, b" s")
        terminal.flush()
        seen = read_rest(master, seen)
        # The inner step ended: the next one shows again.
        with progress("scrittura di 'uscita.json'"):
            again = threading.active_count()
    finally:
        terminal.close()
        os.close(master)
    assert inner == outer and again == outer
    assert b"interno" not in seen and seen.endswith(b"\r\x1b[K"), seen


def complete_drawing(folder, out):
    cad_drawing.write_cad_drawing(os.path.join(folder, "orbilla.dxf"), out)


def export(folder, out):
    esporta.export(folder, out, warn=lambda line: None)


# what runs, its output, the module and function doing the step's work, the step as shown
STEPS = [
    ("mostra to a complete drawing", complete_drawing, "cad.dxf", cad_drawing, "write_atomically",
     "scrittura di '{out}'"),
    ("esporta reading the input", export, "uscita.json", input_points, "read_orbilla_input",
     "lettura di '{folder}/../examples/duecurve.dxf'"),
    ("esporta testing the points", export, "uscita.json", fit_check, "check_fit", "ricerca dei punti sospetti"),
    ("esporta computing the errors", export, "uscita.json", result_errors, "result_errors",
     "calcolo degli errori standard"),
    ("esporta weighing each curve's noise", export, "uscita.json", weighted_fit, "weighted_fit",
     "stima pesata con il rumore di ogni curva"),
    ("esporta writing the JSON", export, "uscita.json", esporta, "write_atomically", "scrittura di '{out}'"),
    ("esporta writing the CSV", export, "uscita.csv", esporta, "write_atomically", "scrittura di '{out}'"),
]


def read_until(master, wanted, seen=b""):
    while wanted not in seen:
        ready, _, _ = select.select([master], [], [], HANG)
        assert ready, f"no {wanted!r} on the terminal, only {seen!r}"
        seen += os.read(master, 1024)
    return seen


def read_rest(master, seen):
    while select.select([master], [], [], 0)[0]:
        seen += os.read(master, 1024)
    return seen


@pytest.mark.parametrize("call, name, module, work, step", [c[1:] for c in STEPS], ids=[c[0] for c in STEPS])
def test_each_long_step_shows_on_a_terminal(monkeypatch, example_run, scratch, call, name, module, work, step):
    out = os.path.join(scratch, name)
    line = f"\rorbilla-dxf: {step.format(out=out, folder=example_run)}... ".encode()
    master, slave = pty.openpty()
    terminal = os.fdopen(slave, "w")
    monkeypatch.setattr("sys.stderr", terminal)
    monkeypatch.setattr(progress_module, "FIRST", 0.0)
    seen = b""
    original = getattr(module, work)

    def waiting(*args, **kwargs):
        nonlocal seen
        seen = read_until(master, line, seen)
        return original(*args, **kwargs)

    monkeypatch.setattr(module, work, waiting)
    try:
        call(example_run, out)
        terminal.flush()
        seen = read_rest(master, seen)
    finally:
        terminal.close()
        os.close(master)
    assert line in seen and seen.endswith(b"\r\x1b[K"), seen
    assert os.path.isfile(out)


@pytest.mark.parametrize("call, name, module, work, step", [c[1:] for c in STEPS], ids=[c[0] for c in STEPS])
def test_no_step_shows_elsewhere(monkeypatch, example_run, scratch, call, name, module, work, step):
    stream = io.StringIO()
    monkeypatch.setattr("sys.stderr", stream)
    monkeypatch.setattr(progress_module, "FIRST", 0.0)
    before = threading.active_count()
    during = []
    original = getattr(module, work)

    def counted(*args, **kwargs):
        during.append(threading.active_count())
        return original(*args, **kwargs)

    monkeypatch.setattr(module, work, counted)
    call(example_run, os.path.join(scratch, name))
    assert during and set(during) == {before}
    assert "\r" not in stream.getvalue() and "orbilla-dxf: " not in stream.getvalue(), stream.getvalue()
