"""adatta makes its pictures, exports, page and report in processes of
their own, at once: each step runs in another process, its result comes
back in order, a failure comes back as the same Fault, and no process is
left behind, whatever ends the block or its process; in adatta, a step that fails leaves
the folder as it was."""
import os
import signal
import subprocess
import sys
import time

import pytest

from orbilla_dxf.commands import rapporto
from orbilla_dxf.commands.adatta import fit_in_folder
from orbilla_dxf.commands.cli import parse_command_line
from orbilla_dxf.commands.fit_options import options_of
from orbilla_dxf.core.fault import Fault
from orbilla_dxf.core.forked_steps import ForkedSteps
from orbilla_dxf.core.signals import Interrupted
from test_adatta import drawing


def no_child_left():
    """Whether this process has no child, running or unreaped."""
    try:
        os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        return True
    return False


def test_each_step_runs_in_a_process_of_its_own_and_comes_back_in_order():
    with ForkedSteps() as steps:
        for k in range(4):
            steps.start(f"passo {k}", lambda k=k: (k, os.getpid()))
        done = steps.results()
    assert [k for k, _ in done] == [0, 1, 2, 3]
    pids = {pid for _, pid in done}
    assert len(pids) == 4 and os.getpid() not in pids
    assert no_child_left()


def fault(message, status):
    raise Fault(message, status=status)


def killed_by(signum):
    os.kill(os.getpid(), signum)


@pytest.mark.parametrize("failing, raised, line", [
    (lambda: fault("'b.png': disco pieno", 3), Fault, "'b.png': disco pieno"),
    (lambda: killed_by(signal.SIGKILL), Fault, "b.png: il processo che lo scriveva si e' fermato (segnale SIGKILL)"),
    (lambda: killed_by(signal.SIGTERM), Interrupted, "interrotto dal segnale SIGTERM"),
    (lambda: open("/manca/del/tutto"), FileNotFoundError, "/manca/del/tutto"),
], ids=["fault", "killed", "terminated", "system error"])
def test_the_first_failure_in_order_comes_back_as_it_was(failing, raised, line):
    with pytest.raises(raised) as e:
        with ForkedSteps() as steps:
            steps.start("a.png", lambda: "fatto")
            steps.start("b.png", failing)
            steps.start("c.png", lambda: fault("'c.png': dopo", 1))
            steps.results()
    assert line in (e.value.line if raised is Interrupted else str(e.value))
    if "disco" in line or raised is Interrupted:
        assert e.value.status == (3 if raised is Fault else 143)
    assert no_child_left()


def test_a_block_left_early_kills_and_waits_for_every_step(tmp_path):
    marks = tmp_path / "pid"
    with pytest.raises(KeyboardInterrupt):
        with ForkedSteps() as steps:
            steps.start("lento", lambda: (marks.write_text(str(os.getpid())), time.sleep(600)))
            while not marks.exists() or not marks.read_text():
                time.sleep(0.01)
            raise KeyboardInterrupt
    assert no_child_left()
    with pytest.raises(ProcessLookupError):
        os.kill(int(marks.read_text()), 0)


def test_a_step_ends_with_its_parent_even_one_killed_outright(root, tmp_path):
    marks = tmp_path / "pid"
    body = f"""
import os, sys, time
sys.path.insert(0, {os.path.join(root, "companion")!r})
from orbilla_dxf.core.forked_steps import ForkedSteps
from orbilla_dxf.core.signals import Interrupted
with ForkedSteps() as steps:
    steps.start("lento", lambda: (open({str(marks)!r}, "w").write(str(os.getpid())), time.sleep(600)))
    steps.results()
"""
    parent = subprocess.Popen([sys.executable, "-c", body])
    while not marks.exists() or not marks.read_text():
        assert parent.poll() is None
        time.sleep(0.01)
    step = int(marks.read_text())
    parent.kill()
    parent.wait()
    # The system ends the step at once; the loop only waits for it to be reaped.
    for _ in range(6000):
        try:
            with open(f"/proc/{step}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            break
        if state == "Z":
            break
        time.sleep(0.01)
    else:
        pytest.fail(f"the step {step} outlived its parent")


def test_a_step_of_adatta_that_fails_leaves_the_folder_as_it_was(orbilla, scratch, monkeypatch):
    path = os.path.join(scratch, "rilievo.dxf")
    drawing(path)
    folder = os.path.join(scratch, "risultati")
    os.mkdir(folder)
    with open(os.path.join(folder, "nota.txt"), "w") as f:
        f.write("dell'utente")

    def full_disk(_folder, target, **_):
        with open(target, "wb") as f:
            f.write(b"a meta'")
        raise Fault(f"impossibile scrivere '{target}': disco pieno")
    monkeypatch.setattr(rapporto, "write_report", full_disk)
    args = parse_command_line(["adatta", path, "--cartella", folder, "--sovrascrivi", "--programma", orbilla])
    with pytest.raises(Fault, match="rapporto.pdf': disco pieno"):
        fit_in_folder(options_of(args), warn=lambda _: None, tell=lambda _: None)
    assert sorted(os.listdir(folder)) == ["nota.txt"]
    assert no_child_left()
