"""One fit of a batch in a child process (`batch/fit_process.run_fit`),
a fresh Python or forked by the fork server (`batch/fit_server`): it gives
adatta's outcome (the results in place, or a fault's status and error
line), runs on the processors it is given, and, stopped, interrupted or
left by the process that started it, leaves no process behind and the
folder as it was."""
import os
import shutil
import signal
import subprocess
import sys
import threading

import pytest

from orbilla_dxf.batch.fit_process import FitOutcome, fit_environment, run_fit
from orbilla_dxf.batch.fit_server import FitServer
from orbilla_dxf.commands.fit_options import FitOptions
from orbilla_dxf.readers.drawing import Selection
from fit_children import gone, group_members, script, sleeper, wait_for

COMPANION = os.path.dirname(os.path.dirname(sys.modules["orbilla_dxf"].__file__))


@pytest.fixture
def drawing(root, scratch):
    shutil.copy(os.path.join(root, "examples", "duecurve.dxf"), scratch)
    return "duecurve.dxf"


@pytest.fixture(params=["afresh", "forked"])
def server(request):
    """None for a fresh Python per fit, else a fork server."""
    if request.param == "afresh":
        yield None
        return
    forks = FitServer(fit_environment())
    yield forks
    forks.close()


def options(program, *, overwrite=False):
    return FitOptions(["duecurve.dxf"], Selection(), program=program, overwrite=overwrite)


def test_a_fit_that_succeeds_has_its_results_in_place_on_its_processors(orbilla, scratch, drawing, server):
    # orbilla itself, telling which processors it was allowed.
    record = os.path.join(scratch, "processori")
    wrapper = script(os.path.join(scratch, "conta"),
                     f"grep Cpus_allowed_list /proc/self/status > {record}\nexec {orbilla}\n")
    cpu = min(os.sched_getaffinity(0))
    out = run_fit(options(wrapper), cwd=scratch, cpus=[cpu], server=server)
    assert out.status == 0 and out.error == "", out
    assert "Risultato di orbilla in duecurve" in out.output
    with open(record) as f:
        assert f.read().split() == ["Cpus_allowed_list:", str(cpu)]
    for name in ("orbilla.txt", "duecurve.json", "duecurve.html", "rapporto.pdf"):
        assert os.path.isfile(os.path.join(scratch, "duecurve", name)), name


def test_a_fault_gives_its_status_and_error_line(orbilla, scratch, drawing, server):
    # orbilla itself, with the drawing it is to read taken away first.
    wrapper = script(os.path.join(scratch, "senzadisegno"), f"rm curve.dxf\nexec {orbilla}\n")
    out = run_fit(options(wrapper), cwd=scratch, server=server)
    assert out == FitOutcome(2, "orbilla-dxf: errore: orbilla si e' fermato: Errore 2: impossibile aprire il "
                                "file 'curve.dxf': file inesistente", out.output), out
    assert out.output.startswith("Curve prese: 2\n")
    assert not os.path.exists(os.path.join(scratch, "duecurve"))


def test_a_refusal_before_orbilla_runs_is_its_line(scratch, drawing, server):
    out = run_fit(FitOptions(["mancante.dxf"], Selection(), program="/bin/true"), cwd=scratch, server=server)
    assert out.status == 1 and out.error.startswith("orbilla-dxf: errore: ") and "mancante.dxf" in out.error, out


def test_a_fit_stopped_mid_run_leaves_no_process_and_the_folder_as_it_was(scratch, drawing, server):
    program, record = sleeper(scratch)
    started = record + "duecurve"
    os.mkdir(os.path.join(scratch, "duecurve"))
    with open(os.path.join(scratch, "duecurve", "mio.txt"), "w") as f:
        f.write("dell'utente\n")
    stop = threading.Event()
    result = []
    # A folder of the user's, which the results would join.
    runner = threading.Thread(target=lambda: result.append(run_fit(options(program, overwrite=True), cwd=scratch,
                                                                   stop=stop, server=server)))
    runner.start()
    pgid = wait_for(started, runner.is_alive)
    # The fit's session is its own: neither ours nor the server's.
    assert pgid not in (os.getpgid(0), server and os.getpgid(server.process.pid)) and group_members(pgid)
    stop.set()
    runner.join(120)
    assert not runner.is_alive()
    assert result[0].status == 128 + signal.SIGTERM, result
    assert result[0].error == "orbilla-dxf: interrotto dal segnale SIGTERM"
    assert group_members(pgid) == []
    assert os.listdir(os.path.join(scratch, "duecurve")) == ["mio.txt"]


# The process that runs the fit, in a Python of its own: its end is the test.
PARENT = """import sys
sys.path.insert(0, sys.argv[1])
from orbilla_dxf.batch.fit_process import fit_environment, run_fit
from orbilla_dxf.batch.fit_server import FitServer
from orbilla_dxf.commands.fit_options import FitOptions
from orbilla_dxf.core.signals import Interrupted, trap_signals
from orbilla_dxf.readers.drawing import Selection
trap_signals()
server = FitServer(fit_environment()) if sys.argv[3] == "forked" else None
try:
    run_fit(FitOptions(["duecurve.dxf"], Selection(), program=sys.argv[2]), server=server)
except Interrupted as e:
    print(e.status, flush=True)
"""


@pytest.mark.parametrize("launch", ["afresh", "forked"])
@pytest.mark.parametrize("signum, said", [
    (signal.SIGINT, "130\n"),     # Interrupted while it waits: the fit stopped, then Interrupted goes on
    (signal.SIGTERM, "143\n"),
    (signal.SIGKILL, ""),         # gone at once: the fit must die with it
])
def test_a_fit_ends_with_the_process_that_started_it(scratch, drawing, signum, said, launch):
    program, record = sleeper(scratch)
    started = record + "duecurve"
    parent = subprocess.Popen([sys.executable, "-B", "-c", PARENT, COMPANION, program, launch], cwd=scratch,
                              stdout=subprocess.PIPE, text=True)
    try:
        pgid = wait_for(started, lambda: parent.poll() is None)
        parent.send_signal(signum)
        out, _ = parent.communicate(timeout=120)
    finally:
        parent.kill()
    assert out == said
    assert gone(pgid)
    assert not os.path.exists(os.path.join(scratch, "duecurve"))
