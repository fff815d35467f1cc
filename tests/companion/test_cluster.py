"""A batch's fits on a Dask cluster: a real scheduler and two workers
started here on the loopback (one thread each, the companion importable
through PYTHONPATH, no file system shared but for the test's own
convenience), a batch of tiny inputs whose result folders equal, file by
file, those of the same fits run here; a worker killed with SIGKILL in the
middle of a batch, whose fit runs again elsewhere and is written once; a
batch stopped by SIGTERM, which leaves no fit running on a worker; a
worker without orbilla; a scheduler that cannot be reached."""
import contextlib
import glob
import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import threading
import time

import numpy as np
import psutil
import pytest

from ellipse_model import onellipse
from runs import HANG

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMPANION = os.path.join(ROOT, "companion")
# The event loop's library warns of its own deprecations from inside Dask.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning:tornado")
# Seconds for a process of the cluster to start, stop or be seen: far
# beyond what any takes on a loaded machine.
WAIT = 120


def wait_until(condition, what, seconds=WAIT):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"still waiting, after {seconds} s, for {what}")
        time.sleep(0.1)


class Cluster:
    """A scheduler and its workers, each in a process group of its own."""

    def __init__(self, folder, path, *, tls=()):
        """`tls`: the scheduler's options to take TLS connections alone."""
        self.folder, self.path = folder, path
        self.processes = []
        log = open(os.path.join(folder, "scheduler.log"), "wb")
        scheduler_file = os.path.join(folder, "scheduler.json")
        self.start(["dask", "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                    "--scheduler-file", scheduler_file, *tls], log)
        try:
            wait_until(lambda: os.path.isfile(scheduler_file) and os.path.getsize(scheduler_file) > 0,
                       "the scheduler's address")
            with open(scheduler_file) as f:
                self.address = json.load(f)["address"]
        except BaseException:
            self.close()
            raise

    def start(self, argv, log, env=None):
        proc = subprocess.Popen(argv, cwd=self.folder, stdout=log, stderr=subprocess.STDOUT, env=env,
                                start_new_session=True)
        self.processes.append(proc)
        return proc

    def worker(self, name, *, package=COMPANION, path=None):
        """A worker of one thread that imports the companion from `package`
        and finds orbilla on `path`; with no nanny, so that killing it
        kills the worker itself."""
        env = dict(os.environ, PYTHONPATH=package, PATH=path or self.path)
        log = open(os.path.join(self.folder, f"{name}.log"), "wb")
        space = os.path.join(self.folder, name)
        os.makedirs(space, exist_ok=True)
        return self.start(["dask", "worker", self.address, "--name", name, "--nthreads", "1", "--no-nanny",
                           "--no-dashboard", "--local-directory", space], log, env)

    def wait_for_workers(self, count):
        from distributed import Client
        with Client(self.address, timeout=WAIT, set_as_default=False) as client:
            client.wait_for_workers(count, timeout=WAIT)
            return {w["name"]: address for address, w in client.scheduler_info()["workers"].items()}

    def close(self):
        # Killed outright: a worker that closes gracefully may take minutes,
        # and the fits and fork servers under it die with it anyway.
        for proc in self.processes:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(proc.pid, signal.SIGKILL)
        for proc in self.processes:
            proc.wait()


@pytest.fixture(scope="module")
def cluster(orbilla, tmp_path_factory):
    folder = str(tmp_path_factory.mktemp("cluster"))
    c = Cluster(folder, os.path.dirname(orbilla) + os.pathsep + os.environ.get("PATH", os.defpath))
    try:
        c.worker("primo")
        c.worker("secondo")
        c.wait_for_workers(2)
        yield c
    finally:
        c.close()


def point_list(path, seed, axes=(60.0, 90.0), count=24):
    """Points of two curves of one family (focal distance 30, centre
    (100, 50), 20 degrees) with Gaussian noise 0.05, a third column naming
    the curve; its time of modification set far back, as a survey's."""
    rng = np.random.default_rng(seed)
    c, th = 30.0, math.radians(20.0 + seed)
    rows = ["x,y,curva"]
    for k, a in enumerate(axes, start=1):
        b = math.sqrt(a * a - c * c)
        for i in range(count):
            x, y = onellipse(100.0, 50.0, th, a, b, 2 * math.pi * i / count)
            rows.append(f"{x + rng.normal(0, 0.05):.4f},{y + rng.normal(0, 0.05):.4f},{k}")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(rows) + "\n")
    os.utime(path, (1.6e9 + seed, 1.6e9 + seed))


def survey(folder, count):
    """`count` tiny point lists under `folder`, some in a subfolder."""
    names = [f"sezione{k}.csv" if k % 2 else os.path.join("rilievi", f"sezione{k}.csv") for k in range(1, count + 1)]
    for k, name in enumerate(names, start=1):
        point_list(os.path.join(folder, name), k)
    return names


def jobs_of(names):
    from orbilla_dxf.batch.cluster import ClusterJob
    from orbilla_dxf.commands.fit_options import FitOptions
    from orbilla_dxf.readers.drawing import Selection
    return [ClusterJob(os.path.splitext(os.path.basename(n))[0],
                       FitOptions([n], Selection(), curve_column="3",
                                  folder=os.path.join("lotto", os.path.splitext(os.path.basename(n))[0])))
            for n in names]


def on_cluster(cluster, cwd, jobs):
    """Runs `jobs` on the cluster from `cwd`; how each ended, by key, and
    how many times each was said to end."""
    from orbilla_dxf.batch.cluster import run_on_cluster
    ended, times = {}, {}

    def done(d):
        ended[d.key] = d
        times[d.key] = times.get(d.key, 0) + 1
    run_on_cluster(cluster.address, jobs, done=done, cwd=cwd)
    return ended, times


def tree(folder):
    """Every file under `folder` by its path there, and its bytes."""
    out = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = f.read()
    return out


# What two runs of the same fit write differently, whoever runs them: the
# time in the PDF report (its text compared instead) and in the CAD
# drawing's header, the drawing's random identifiers, matplotlib's random
# ids of the clip paths and markers in the page's pictures.
CAD_STAMPS = re.compile(rb"(\$(?:TDCREATE|TDUCREATE|TDUPDATE|TDUUPDATE|FINGERPRINTGUID|VERSIONGUID)\r?\n"
                        rb" *\d+\r?\n)[^\r\n]*")
EZDXF_STAMP = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+\+00:00")
SVG_ID = re.compile(rb"\b[mp][0-9a-f]{10}\b")
REPORT_TIME = re.compile(r"il \d\d/\d\d/\d{4} alle \d\d:\d\d")


def comparable(name, data):
    if name.endswith(".pdf"):
        text = subprocess.run(["pdftotext", "-layout", "-", "-"], input=data, capture_output=True, check=True).stdout
        return REPORT_TIME.sub("il DATA alle ORA", text.decode())
    if name.endswith("_cad.dxf"):
        return EZDXF_STAMP.sub(b"ORA", CAD_STAMPS.sub(rb"\1STAMPA", data))
    if name.endswith(".html"):
        return SVG_ID.sub(b"ID", data)
    return data


def assert_same_results(here, there):
    assert sorted(here) == sorted(there)
    for name in here:
        assert comparable(name, here[name]) == comparable(name, there[name]), name


def local_run(orbilla, cwd, job):
    from orbilla_dxf.batch.fit_process import run_fit
    import dataclasses
    outcome = run_fit(dataclasses.replace(job.options, program=orbilla), cwd=cwd)
    assert outcome.status == 0, outcome.error


def test_batch_results_equal_those_of_the_fits_run_here(cluster, orbilla, scratch, monkeypatch):
    """Each result folder holds, file for file, what the same fit run here
    writes: the inputs' names (one in a subfolder) and dates recorded as
    here, though the nodes had only their bytes. Sent two at a time, the
    third job goes as the first ends."""
    from orbilla_dxf.batch import cluster as client_side
    monkeypatch.setattr(client_side, "window_for", lambda client: 2)
    there, here = os.path.join(scratch, "cluster"), os.path.join(scratch, "qui")
    names = survey(there, 3)
    shutil.copytree(there, here)
    jobs = jobs_of(names)
    ended, times = on_cluster(cluster, there, jobs)
    assert times == {j.key: 1 for j in jobs}
    for job in jobs:
        assert (ended[job.key].status, ended[job.key].error) == (0, ""), job.key
        assert ended[job.key].ran.host == socket.gethostname()
        local_run(orbilla, here, job)
        folder = job.options.folder
        assert_same_results(tree(os.path.join(here, folder)), tree(os.path.join(there, folder)))
        with open(os.path.join(there, folder, f"{job.key}.json")) as f:
            recorded = json.load(f)["provenance"]["inputs"][0]
        seed = int(job.key[-1])
        assert (recorded["name"], recorded["modified"]) == (job.options.inputs[0], f"2020-09-13T12:26:4{seed}Z")


def test_an_input_named_from_above_the_working_folder_keeps_its_name(cluster, orbilla, scratch):
    """An input reached through '..' from the batch's working folder: the
    node lays it out around a working folder deep enough, and the result
    records it as '../../rilievi/...' as the fit here does."""
    there, here = os.path.join(scratch, "cluster"), os.path.join(scratch, "qui")
    survey(there, 2)
    shutil.copytree(there, here)
    for top in (there, here):
        os.makedirs(os.path.join(top, "a", "b"))
    (job,) = jobs_of([os.path.join("..", "..", "rilievi", "sezione2.csv")])
    ended, _ = on_cluster(cluster, os.path.join(there, "a", "b"), [job])
    assert (ended[job.key].status, ended[job.key].error) == (0, "")
    # Laid out within the task's private folder, which is gone: nothing climbed out of it.
    assert glob.glob(os.path.join(cluster.folder, "**", "rilievi"), recursive=True) == []
    local_run(orbilla, os.path.join(here, "a", "b"), job)
    folder = os.path.join("a", "b", job.options.folder)
    assert_same_results(tree(os.path.join(here, folder)), tree(os.path.join(there, folder)))
    with open(os.path.join(there, folder, "sezione2.json")) as f:
        assert json.load(f)["provenance"]["inputs"][0]["name"] == "../../rilievi/sezione2.csv"


def fits_under(proc):
    """The fits a worker runs and their orbilla: the processes under it
    but its fork server, which stays for the worker's next fits."""
    try:
        under = psutil.Process(proc.pid).children(recursive=True)
    except psutil.NoSuchProcess:
        return []
    fits = []
    for p in under:
        with contextlib.suppress(psutil.NoSuchProcess):
            if not (p.ppid() == proc.pid and "fit_server" in " ".join(p.cmdline())):
                fits.append(p)
    return fits


def assert_gone(processes):
    """Every one of `processes` ends: none is left running on its own."""
    _, alive = psutil.wait_procs(processes, timeout=WAIT)
    assert not alive, [p.cmdline() for p in alive]


def assert_committed_once(folder):
    """A result folder as one commit leaves it: no hidden staging folder, no journal."""
    from orbilla_dxf.core.staging import PREFIX
    assert [n for n in os.listdir(folder) if n.startswith(PREFIX)] == []


def test_a_worker_killed_mid_batch_has_its_fit_run_again_elsewhere(cluster, orbilla, scratch):
    """A third worker killed (SIGKILL) while it runs a fit: its fit dies
    with it, the scheduler gives the job to another worker, and every job
    ends once with its whole result, equal to the fit run here."""
    victim = cluster.worker("vittima")
    cluster.wait_for_workers(3)
    there, here = os.path.join(scratch, "cluster"), os.path.join(scratch, "qui")
    names = survey(there, 6)
    shutil.copytree(there, here)
    jobs = jobs_of(names)
    outcome = {}
    batch = threading.Thread(target=lambda: outcome.update(zip(("ended", "times"), on_cluster(cluster, there, jobs))))
    batch.start()
    try:
        wait_until(lambda: fits_under(victim) or not batch.is_alive(), "a fit on the worker to kill", HANG)
        orphans = fits_under(victim)
        assert orphans, "the batch ended before the worker to kill ran a fit"
        victim.send_signal(signal.SIGKILL)
        victim.wait()
    finally:
        batch.join(HANG)
    assert not batch.is_alive()
    assert_gone(orphans)
    # Killed at its start, the fit went with its worker rather than ending
    # in the worker's folder, which no one removed.
    assert glob.glob(os.path.join(cluster.folder, "vittima", "**", "lotto", "*", "*.json"), recursive=True) == []
    assert outcome["times"] == {j.key: 1 for j in jobs}
    assert {k: (d.status, d.error) for k, d in outcome["ended"].items()} == {j.key: (0, "") for j in jobs}
    for job in jobs:
        folder = job.options.folder
        assert_committed_once(os.path.join(there, folder))
        local_run(orbilla, here, job)
        assert_same_results(tree(os.path.join(here, folder)), tree(os.path.join(there, folder)))


def test_a_batch_stopped_by_sigterm_leaves_no_fit_on_the_workers(cluster, scratch):
    """SIGTERM to `lotto --cluster` while a worker fits: the batch ends
    with the signal's status, every fit it started on a worker stops (no
    orbilla left running there), each input is done whole or not at all,
    and run again the batch does the rest."""
    names = survey(scratch, 8)
    command = [os.path.join(COMPANION, "orbilla-dxf"), "lotto", *names, "--curva", "3", "--cluster", cluster.address]
    batch = subprocess.Popen(command, cwd=scratch, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    workers = cluster.processes[1:3]
    try:
        wait_until(lambda: any(fits_under(w) for w in workers) or batch.poll() is not None, "a fit on a worker",
                   HANG)
        started = [p for w in workers for p in fits_under(w)]
        assert started, "the batch ended before a worker ran a fit"
        batch.send_signal(signal.SIGTERM)
        _, err = batch.communicate(timeout=HANG)
    finally:
        batch.kill()
        batch.wait()
    assert (batch.returncode, err) == (128 + signal.SIGTERM, b"orbilla-dxf: interrotto dal segnale SIGTERM\n")
    assert_gone(started)
    with open(os.path.join(scratch, "lotto", "lotto.json")) as f:
        runs = json.load(f)["runs"]
    assert {run["status"] for run in runs} <= {"riuscito", "interrotto"} and len(runs) == len(names)
    for run in runs:
        folder = os.path.join(scratch, "lotto", run["folder"])
        held = os.listdir(folder) if os.path.isdir(folder) else []
        if held:
            assert_committed_once(folder)
        assert (f"{run['folder']}.json" in held) == (run["status"] == "riuscito"), run
    again = lotto(scratch, *names, "--curva", "3", "--cluster", cluster.address)
    assert (again.returncode, again.stderr) == (0, "")
    with open(os.path.join(scratch, "lotto", "lotto.json")) as f:
        assert {run["status"] for run in json.load(f)["runs"]} <= {"riuscito", "saltato"}


@pytest.mark.parametrize("changed, orbilla_there, line", [
    (False, False, "NO_PROGRAM"),
    (True, True, "OTHER_RELEASE"),
])
def test_a_worker_unable_to_give_the_fit_here_says_so_in_the_row(cluster, tmp_path, changed, orbilla_there, line):
    """The task on a worker whose PATH has no orbilla (its companion apart
    from any build), or whose companion differs from the client's by one
    line: the job fails with the line that says so, and no fit is run."""
    from distributed import Client
    from orbilla_dxf.batch import cluster_task
    from orbilla_dxf.batch.remote_job import remote_job
    package = tmp_path / "pacchetto"
    shutil.copytree(os.path.join(COMPANION, "orbilla_dxf"), package / "orbilla_dxf")
    if changed:
        with open(package / "orbilla_dxf" / "commands" / "adatta.py", "a") as f:
            f.write("# another release\n")
    bare = cluster.worker(f"nodo_{line.lower()}", package=str(package),
                          path=cluster.path if orbilla_there else "/usr/bin:/bin")
    try:
        workers = cluster.wait_for_workers(3)
        names = survey(str(tmp_path), 1)
        job = remote_job("sezione1", jobs_of(names)[0].options, str(tmp_path))
        with Client(cluster.address, timeout=WAIT, set_as_default=False) as client:
            result = client.submit(cluster_task.fit_remotely, job, "orbilla-dxf-fermo-prova",
                                   workers=[workers[f"nodo_{line.lower()}"]], pure=False).result(HANG)
    finally:
        os.killpg(bare.pid, signal.SIGTERM)
        bare.wait(WAIT)
    assert (result.status, result.error, result.files) == (1, getattr(cluster_task, line), {})


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("address, words", [
    ("tcp://127.0.0.1:{port}", "non si raggiunge: nessuno ascolta alla porta {port} di '127.0.0.1'"),
    ("tcp://nessuno.invalid:8786", "non si raggiunge: nessun calcolatore si chiama 'nessuno.invalid'"),
    ("tcp://127.0.0.1", "non e' l'indirizzo di uno scheduler Dask: serve tcp://HOST:PORTA"),
    ("127.0.0.1:8786", "non e' l'indirizzo di uno scheduler Dask: serve tcp://HOST:PORTA"),
])
def test_a_scheduler_out_of_reach_is_one_line_naming_it(scratch, address, words):
    """No scheduler at the address, no such host, no port, no scheme: one
    refusal that names the address, before any job is sent."""
    from orbilla_dxf.batch.cluster import run_on_cluster
    from orbilla_dxf.core.fault import Fault
    port = free_port()
    address = address.format(port=port)
    names = survey(scratch, 1)
    with pytest.raises(Fault) as refused:
        run_on_cluster(address, jobs_of(names), done=lambda d: pytest.fail(f"{d.key} ended"), cwd=scratch)
    assert f"'{address}'" in str(refused.value) and words.format(port=port) in str(refused.value)
    assert not os.path.exists(os.path.join(scratch, "lotto"))


def test_a_node_started_by_orbilla_dxf_nodo_fits_with_its_own_orbilla(cluster, orbilla, scratch):
    """`orbilla-dxf nodo` joins the cluster with the package importable
    though nothing on PYTHONPATH names it, and runs a job there."""
    from distributed import Client
    from orbilla_dxf.batch.cluster_task import fit_remotely
    from orbilla_dxf.batch.remote_job import remote_job
    before = set(cluster.wait_for_workers(2).values())
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PATH"] = cluster.path
    log = open(os.path.join(cluster.folder, "nodo.log"), "wb")
    node = cluster.start([os.path.join(COMPANION, "orbilla-dxf"), "nodo", cluster.address, "--lavori", "1"],
                         log, env)
    try:
        workers = set(cluster.wait_for_workers(3).values())
        (joined,) = workers - before
        job = remote_job("sezione1", jobs_of(survey(scratch, 1))[0].options, scratch)
        with Client(cluster.address, timeout=WAIT, set_as_default=False) as client:
            result = client.submit(fit_remotely, job, "orbilla-dxf-fermo-prova", workers=[joined],
                                   pure=False).result(HANG)
    finally:
        os.killpg(node.pid, signal.SIGTERM)
        node.wait(WAIT)
    assert (result.status, result.error) == (0, "")
    assert {"orbilla.txt", "sezione1.json", "rapporto.pdf"} <= set(result.files)


@pytest.mark.parametrize("address, path, words", [
    ("tcp://127.0.0.1:{port}", "/usr/bin:/bin", "orbilla non si trova ne' accanto a orbilla-dxf ne' nel PATH"),
    ("tcp://127.0.0.1:{port}", None, "nessuno ascolta alla porta {port} di '127.0.0.1'"),
    ("127.0.0.1:{port}", None, "'127.0.0.1:{port}' non e' l'indirizzo di uno scheduler Dask"),
])
def test_orbilla_dxf_nodo_refuses_before_joining(orbilla, tmp_path, address, path, words):
    """A machine without orbilla, a scheduler that is not there, an address
    without its scheme: one line, and no worker started."""
    shutil.copytree(os.path.join(COMPANION, "orbilla_dxf"), tmp_path / "orbilla_dxf")
    shutil.copy(os.path.join(COMPANION, "orbilla-dxf"), tmp_path)
    port = free_port()
    env = dict(os.environ, PATH=path or os.path.dirname(orbilla) + os.pathsep + os.environ["PATH"])
    r = subprocess.run([str(tmp_path / "orbilla-dxf"), "nodo", address.format(port=port)], env=env,
                       capture_output=True, text=True, timeout=HANG)
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr.startswith("orbilla-dxf: errore: ") and r.stderr.count("\n") == 1
    assert words.format(port=port) in r.stderr


@pytest.mark.parametrize("threads, shares", [
    (1, [8]),             # one fit at a time: every processor
    (4, [2, 2, 2, 2]),    # an even share each, none shared
    (3, [2, 2, 2]),       # what does not divide evenly stays unused
    (10, [1] * 8 + [0]),  # more fits than processors: the last not pinned
])
def test_a_node_gives_each_fit_its_own_processors(monkeypatch, threads, shares):
    from orbilla_dxf.batch.cluster_task import NodeProcessors
    monkeypatch.setattr(os, "sched_getaffinity", lambda pid: set(range(8)))
    node = NodeProcessors()
    with contextlib.ExitStack() as running:
        taken = [running.enter_context(node.taken(threads)) for _ in shares]
        assert [len(t or []) for t in taken] == shares
        pinned = [c for t in taken if t for c in t]
        assert len(pinned) == len(set(pinned))
    # Each fit's processors are given back as it ends.
    with node.taken(threads) as again:
        assert len(again) == shares[0]


def lotto(cwd, *args):
    return subprocess.run([os.path.join(COMPANION, "orbilla-dxf"), "lotto", *args], cwd=cwd, capture_output=True,
                          text=True, timeout=HANG)


# The values a summary gives of when and where each fit ran, in lotto.json.
WHEN_WHERE = re.compile(rb'("(?:started|finished|host)": )"[^"]*"|("seconds": )[0-9.e+-]+')


def without_times(batch):
    """The batch's summary as bytes, but for the times and the host: in
    lotto.csv the last four columns (started, finished, seconds, host,
    none holding a comma), in lotto.json their values; the index page
    whole. And the hosts named."""
    with open(os.path.join(batch, "lotto.csv"), "rb") as f:
        lines = f.read().splitlines(keepends=True)
    assert lines[0].rstrip().endswith(b",started,finished,seconds,host")
    table = b"".join(line.rsplit(b",", 4)[0] + b"\n" for line in lines)
    with open(os.path.join(batch, "lotto.json"), "rb") as f:
        doc = f.read()
    hosts = {run["host"] for run in json.loads(doc)["runs"]}
    with open(os.path.join(batch, "indice.html"), "rb") as f:
        page = f.read()
    return (table, WHEN_WHERE.sub(rb"\1\2TOLTO", doc), page), hosts


def test_lotto_on_the_cluster_writes_the_summary_of_lotto_here(cluster, scratch):
    """`lotto --cluster` and `lotto` on the same inputs: the same summary
    byte for byte (lotto.csv, lotto.json, indice.html) but for the times
    and the host, and the same result in each folder."""
    names = survey(scratch, 3)
    here = lotto(scratch, *names, "--curva", "3", "--cartella", "qui")
    there = lotto(scratch, *names, "--curva", "3", "--cartella", "cluster", "--cluster", cluster.address)
    assert (here.returncode, here.stderr) == (0, "")
    assert (there.returncode, there.stderr) == (0, "")
    (summary_here, hosts_here), (summary_there, hosts_there) = (without_times(os.path.join(scratch, b))
                                                                for b in ("qui", "cluster"))
    assert summary_there == summary_here
    assert hosts_here == hosts_there == {socket.gethostname()}
    for name in names:
        folder = os.path.splitext(os.path.basename(name))[0]
        assert_same_results(tree(os.path.join(scratch, "qui", folder)), tree(os.path.join(scratch, "cluster", folder)))


@pytest.mark.parametrize("args, words", [
    (["--cluster", "tcp://127.0.0.1:{port}"], "lo scheduler Dask 'tcp://127.0.0.1:{port}' non si raggiunge"),
    (["--cluster", "127.0.0.1:{port}"], "'127.0.0.1:{port}' non e' l'indirizzo di uno scheduler Dask"),
    (["--cluster", "tcp://127.0.0.1:{port}", "--processi", "2"], "--processi non vale con --cluster"),
    (["--cluster", "tcp://127.0.0.1:{port}", "--programma", "/bin/true"], "--programma non vale con --cluster"),
])
def test_lotto_refuses_a_cluster_it_cannot_use_in_one_line(scratch, args, words):
    """Before anything is written: one line naming what is wrong, status 1,
    no batch folder, no traceback."""
    port = free_port()
    run_refused(scratch, args, words, port)


def test_lotto_refuses_an_address_where_no_scheduler_answers(scratch):
    """Something listens at the port but never speaks Dask: the same one
    line once the connection's time is out, and nothing written."""
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        port = silent.getsockname()[1]
        run_refused(scratch, ["--cluster", "tcp://127.0.0.1:{port}"],
                    "lo scheduler Dask 'tcp://127.0.0.1:{port}' non risponde entro 10 secondi", port)


def run_refused(scratch, args, words, port):
    names = survey(scratch, 1)
    r = lotto(scratch, *names, "--curva", "3", *(a.format(port=port) for a in args))
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr.startswith("orbilla-dxf: errore: ") and r.stderr.count("\n") == 1
    assert words.format(port=port) in r.stderr
    assert not os.path.exists(os.path.join(scratch, "lotto"))


def tls_settings(folder, role):
    """Dask's configuration, as variables, for a machine of the cluster in
    `role` to present the one self-signed certificate made in `folder`."""
    return {"DASK_DISTRIBUTED__COMM__TLS__CA_FILE": os.path.join(folder, "ca.pem"),
            f"DASK_DISTRIBUTED__COMM__TLS__{role.upper()}__CERT": os.path.join(folder, "ca.pem"),
            f"DASK_DISTRIBUTED__COMM__TLS__{role.upper()}__KEY": os.path.join(folder, "key.pem")}


def test_lotto_on_a_cluster_over_tls(orbilla, tmp_path):
    """A scheduler and a node that take TLS connections alone: `lotto
    --cluster tls://...` fits there with the certificates of Dask's
    configuration, and without them says which are missing in one line."""
    folder = str(tmp_path)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                    "ca.pem", "-days", "2", "-subj", "/CN=orbilla"], cwd=folder, capture_output=True, check=True)
    path = os.path.dirname(orbilla) + os.pathsep + os.environ["PATH"]
    secure = Cluster(folder, path, tls=["--protocol", "tls", "--tls-ca-file", "ca.pem", "--tls-cert", "ca.pem",
                                        "--tls-key", "key.pem"])
    try:
        address = secure.address
        assert address.startswith("tls://")
        env = dict(os.environ, PATH=path, **tls_settings(folder, "worker"))
        secure.start([os.path.join(COMPANION, "orbilla-dxf"), "nodo", address, "--lavori", "1"],
                     open(os.path.join(folder, "nodo.log"), "wb"), env)
        work = os.path.join(folder, "lavoro")
        names = survey(work, 1)
        refused = lotto(work, *names, "--curva", "3", "--cluster", address)
        assert (refused.returncode, refused.stdout) == (1, "")
        assert "per TLS servono" in refused.stderr and "DASK_DISTRIBUTED__COMM__TLS__CLIENT__CERT" in refused.stderr
        done = subprocess.run([os.path.join(COMPANION, "orbilla-dxf"), "lotto", *names, "--curva", "3", "--cluster",
                               address], cwd=work, capture_output=True, text=True, timeout=HANG,
                              env=dict(os.environ, **tls_settings(folder, "client")))
        assert (done.returncode, done.stderr) == (0, "")
        with open(os.path.join(work, "lotto", "lotto.json")) as f:
            assert [run["status"] for run in json.load(f)["runs"]] == ["riuscito"]
    finally:
        secure.close()


def test_a_scheduler_lost_mid_batch_fails_the_rows_left(orbilla, tmp_path):
    """The scheduler killed while a node fits: the batch does not hang,
    each input not yet back is a failed row saying the connection was
    lost, nothing is written half, and the error is the batch's one line."""
    folder = str(tmp_path)
    lost = Cluster(folder, os.path.dirname(orbilla) + os.pathsep + os.environ["PATH"])
    try:
        node = lost.worker("unico")
        lost.wait_for_workers(1)
        work = os.path.join(folder, "lavoro")
        names = survey(work, 6)
        batch = subprocess.Popen([os.path.join(COMPANION, "orbilla-dxf"), "lotto", *names, "--curva", "3",
                                  "--cluster", lost.address], cwd=work, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True)
        try:
            wait_until(lambda: fits_under(node) or batch.poll() is not None, "a fit on the node", HANG)
            assert fits_under(node), "the batch ended before the node ran a fit"
            lost.processes[0].kill()
            _, err = batch.communicate(timeout=HANG)
        finally:
            batch.kill()
            batch.wait()
    finally:
        lost.close()
    with open(os.path.join(work, "lotto", "lotto.json")) as f:
        runs = json.load(f)["runs"]
    failed = [run for run in runs if run["status"] != "riuscito"]
    assert failed and batch.returncode == len(failed)
    assert err == f"orbilla-dxf: errore: {len(failed)} ingress{'o' if len(failed) == 1 else 'i'} su 6 non " \
                  f"riuscit{'o' if len(failed) == 1 else 'i'}: vedi lotto/lotto.csv\n"
    for run in failed:
        assert (run["status"], run["error"]) == (
            "non riuscito", f"orbilla-dxf: errore: lavoro perso: la connessione con lo scheduler Dask "
                            f"'{lost.address}' si e' interrotta")
        assert not os.path.exists(os.path.join(work, "lotto", run["folder"]))


def test_a_node_whose_fork_server_was_killed_still_fits(cluster, scratch):
    """The fork servers of the workers killed between two batches: the next
    batch's fits run all the same, on a new server of their worker's."""
    workers = cluster.processes[1:3]
    names = survey(scratch, 4)
    jobs = jobs_of(names)
    on_cluster(cluster, scratch, jobs[:2])

    def servers():
        found = []
        for w in workers:
            for p in psutil.Process(w.pid).children():
                with contextlib.suppress(psutil.NoSuchProcess):
                    if "fit_server" in " ".join(p.cmdline()):
                        found.append(p)
        return found
    killed = servers()
    assert killed
    for p in killed:
        p.kill()

    def dead(p):
        # A zombie until its worker next reaps what it started.
        with contextlib.suppress(psutil.NoSuchProcess):
            return p.status() == psutil.STATUS_ZOMBIE
        return True
    wait_until(lambda: all(map(dead, killed)), "the fork servers' end")
    ended, _ = on_cluster(cluster, scratch, jobs[2:])
    assert {k: (d.status, d.error) for k, d in ended.items()} == {j.key: (0, "") for j in jobs[2:]}
    again = servers()
    assert again and {p.pid for p in again}.isdisjoint(p.pid for p in killed)
