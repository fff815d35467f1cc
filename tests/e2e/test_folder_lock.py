"""One run per folder: a run holds the working folder from its start to its
end, a second run there ends at once with status 209 and leaves every file
as it was, runs in other folders go on, and the lock leaves no file behind.

A run is held at a known point by giving it no answer yet: it prints its
greeting and waits at the first question, the lock taken. Two runs started
together both print before they read anything (the greeting, or the
fatal-error lines), so the test knows which one won before it answers."""
import math
import os
import selectors
import subprocess
import time

import pytest

from runs import FATAL, OUTPUTS, place
from program_texts import Report, crlflines, readlines
from ellipse_model import onellipse

TIMEOUT = 600  # seconds: only a run that blocks for good takes as long
PROMPT = b"Immetti nome file ingresso (spline DXF) "
BUSY = ("Errore 209: un'altra esecuzione del programma sta scrivendo in questa cartella: attendere che finisca, "
        "o eseguire il programma in un'altra cartella")
EARLIER = {name: ("risultato precedente " + name + "\r\n").encode() for name in OUTPUTS}


def curve(a, n, c=30.0, cx=120.0, cy=85.0, degrees=25.0):
    b = math.sqrt(a * a - c * c)
    theta = math.radians(degrees)
    return [tuple(round(v, 6) for v in onellipse(cx, cy, theta, a, b, 0.2 + 2 * math.pi * i / n)) for i in range(n)]


def pointlist(points):
    return (f"{len(points)}\r\n" + "".join(f"{x} {y}\r\n" for x, y in points)).encode()


# Two inputs that give different files: a circle-like curve of 12 points and
# one of 20 points of another size.
INPUTS = {"uno.dat": pointlist(curve(60, 12)), "due.dat": pointlist(curve(45, 20))}
ANSWERS = {"uno.dat": b"uno.dat\r\n118\r\n86\r\n22\r\n28\r\n59\r\n",
           "due.dat": b"due.dat\r\n118\r\n86\r\n22\r\n28\r\n44\r\n"}


def snapshot(folder):
    got = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            got[name] = f.read()
    return got


def start(orbilla, folder):
    return subprocess.Popen([orbilla], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, bufsize=0)


def readuntil(procs, markers, timeout=TIMEOUT):
    """Reads each process's standard output until it holds one of `markers`;
    returns what each printed so far."""
    seen = {p: b"" for p in procs}
    sel = selectors.DefaultSelector()
    for p in procs:
        sel.register(p.stdout, selectors.EVENT_READ, p)
    deadline = time.monotonic() + timeout
    while sel.get_map():
        left = deadline - time.monotonic()
        if left <= 0:
            for p in procs:
                p.kill()
            pytest.fail(f"no prompt nor fault within {timeout} s: {seen!r}")
        for key, _ in sel.select(left):
            p = key.data
            chunk = os.read(p.stdout.fileno(), 65536)
            seen[p] += chunk
            if not chunk or any(m in seen[p] for m in markers):
                sel.unregister(p.stdout)
    return seen


def finish(p, answers, before=b""):
    out, err = p.communicate(answers, timeout=TIMEOUT)
    return p.returncode, before + out, err


def runonce(orbilla, folder, answers):
    p = start(orbilla, folder)
    return finish(p, answers)


def assertbusy(status, out, err):
    assert status == 209, f"exit status {status}; stderr {err!r}"
    assert out == FATAL, f"the refused run printed {out!r}"
    assert crlflines(err, "standard error") == [BUSY]


def assertresultof(folder, name):
    """The three files are those of one run on `name`, none mixed in from
    the other input: the report's header and echo, the coefficient file's
    first line and the drawing's points."""
    report = Report(readlines(os.path.join(folder, "orbilla.txt")))
    assert f"File ingresso {name}" in report.lines
    npoints = len(curve(60, 12) if name == "uno.dat" else curve(45, 20))
    assert report.counts == {1: npoints} and len(report.listing[1]) == npoints
    assert readlines(os.path.join(folder, "orbilla.coe"))[0] == name
    drawing = readlines(os.path.join(folder, "orbilla.dxf"))
    assert drawing.count("POINT") == npoints


def test_a_second_run_in_the_folder_is_refused_and_changes_nothing(orbilla, scratch):
    place(scratch, {**INPUTS, **EARLIER})
    first = start(orbilla, scratch)
    shown = readuntil([first], [PROMPT])[first]
    assert shown.endswith(PROMPT)
    before = snapshot(scratch)
    # A second run while the first waits at its question, and one more
    # with an input of its own: both refused, nothing written, no new file.
    for answers in (ANSWERS["due.dat"], b"\r\n"):
        assertbusy(*runonce(orbilla, scratch, answers))
        assert snapshot(scratch) == before
    status, _, err = finish(first, ANSWERS["uno.dat"], shown)
    assert (status, err) == (0, b"")
    assertresultof(scratch, "uno.dat")
    # Once the first has ended, the folder is free again; the lock leaves
    # no file of its own.
    status, _, err = runonce(orbilla, scratch, ANSWERS["due.dat"])
    assert (status, err) == (0, b"")
    assertresultof(scratch, "due.dat")
    assert sorted(os.listdir(scratch)) == sorted([*INPUTS, *OUTPUTS])


def test_the_lock_is_held_through_a_fault_and_its_wait(orbilla, scratch):
    """A run that fails keeps the folder until its wait for RETURN ends."""
    place(scratch, INPUTS)
    failing = start(orbilla, scratch)
    failing.stdin.write(b"manca.dat\r\n")
    shown = readuntil([failing], [FATAL])[failing]
    assertbusy(*runonce(orbilla, scratch, ANSWERS["uno.dat"]))
    status, out, err = finish(failing, b"\r\n", shown)
    assert status == 2 and b"'manca.dat': file inesistente" in err
    status, _, _ = runonce(orbilla, scratch, ANSWERS["uno.dat"])
    assert status == 0


@pytest.mark.parametrize("round", range(3))
def test_two_runs_started_together_give_the_files_of_one(orbilla, scratch, round):
    place(scratch, {**INPUTS, **EARLIER})
    runs = {"uno.dat": start(orbilla, scratch), "due.dat": start(orbilla, scratch)}
    shown = readuntil(list(runs.values()), [PROMPT, FATAL])
    winners = [name for name, p in runs.items() if shown[p].endswith(PROMPT)]
    losers = [name for name, p in runs.items() if shown[p] == FATAL]
    assert len(winners) == 1 and len(losers) == 1, f"{shown!r}"
    loser = runs[losers[0]]
    # The refused run reads its first line as the RETURN it waits for.
    assertbusy(*finish(loser, ANSWERS[losers[0]], shown[loser]))
    winner = runs[winners[0]]
    status, _, err = finish(winner, ANSWERS[winners[0]], shown[winner])
    assert (status, err) == (0, b"")
    assertresultof(scratch, winners[0])


def test_runs_in_other_folders_go_on(orbilla, tmp_path):
    folders = [str(tmp_path / name) for name in ("a", "b", "a/dentro")]
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
        place(folder, INPUTS)
    held = start(orbilla, folders[0])
    shown = readuntil([held], [PROMPT])[held]
    # Another folder, and a folder inside the held one, are not the held one.
    for folder in folders[1:]:
        status, _, err = runonce(orbilla, folder, ANSWERS["due.dat"])
        assert (status, err) == (0, b""), folder
        assertresultof(folder, "due.dat")
    status, _, err = finish(held, ANSWERS["uno.dat"], shown)
    assert (status, err) == (0, b"")
    assertresultof(folders[0], "uno.dat")
