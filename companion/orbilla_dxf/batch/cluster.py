"""A batch's fits on a Dask cluster (`lotto --cluster tcp://HOST:PORT`):
each job's inputs read here and sent as bytes with its options, fitted on
a node in a private folder, and its result folder's files brought back
and put into the job's folder here with adatta's guarantees. No file
system is shared with the nodes.

A node that dies or leaves the cluster has its jobs run again elsewhere
(the scheduler sees to it); each job is one future, whose one result is
written once, in one commit. On Ctrl-C or SIGTERM the batch's stop event
is set, which each running task polls and passes to its fit as `stop`,
so that no orbilla runs on after the batch; the futures are then
cancelled."""
from __future__ import annotations

import contextlib
import dataclasses
import logging
import signal
import socket
import uuid
from collections.abc import Callable, Iterator, Sequence
from dataclasses import dataclass
from typing import Any

from ..commands.fit_options import FitOptions
from ..core.fault import Fault
from ..core.signals import SIGNALS, Interrupted
from .remote_job import RemoteJob, RemoteResult, error_line, remote_job

# Seconds to reach the scheduler: long enough for a loaded network, short
# enough that a wrong address is said while the user waits.
CONNECT_SECONDS = 10
# Seconds the running tasks get, once told to stop, to stop their fits.
STOP_SECONDS = 30
# Jobs sent ahead of those running, at least: enough to keep every node busy.
MIN_WINDOW = 16
SCHEMES = ("tcp://", "tls://")


@dataclass(frozen=True)
class ClusterJob:
    """One fit of the batch: `options` as a fit here would be run from the
    batch's working folder, `key` the batch's name for it."""
    key: str
    options: FitOptions


@dataclass(frozen=True)
class JobDone:
    """How a job ended: `status` 0 when its folder holds its result, else
    adatta's status with its `error` line; `ran` the node's result, None
    when no node ran it (a job refused here, or lost)."""
    key: str
    status: int
    error: str
    ran: RemoteResult | None = None


def run_on_cluster(address: str, jobs: Sequence[ClusterJob], *, done: Callable[[JobDone], None],
                   cwd: str = "") -> None:
    """Runs every job on the cluster whose scheduler is at `address`,
    giving each to `done` as it ends, in the order they end. A job whose
    inputs or folder are refused here ends at once, without a node."""
    check_address(address)
    with connected(address) as client, client.as_current():
        run_all(client, address, jobs, done, cwd)


def check_address(address: str) -> None:
    if not address.startswith(SCHEMES) or len(address) <= len("tcp://"):
        raise Fault(f"'{address}' non e' l'indirizzo di uno scheduler Dask: serve tcp://HOST:PORTA "
                    "(o tls://HOST:PORTA)")


def prepared(job: ClusterJob, cwd: str) -> RemoteJob:
    from .result_commit import check_before
    check_before(job.options, cwd)
    return remote_job(job.key, job.options, cwd or ".")


@contextlib.contextmanager
def connected(address: str) -> Iterator[Any]:
    """The client of the scheduler at `address`, closed at the end. Its
    threads start with the companion's signals blocked, so that a signal
    always reaches the main thread, where it is taken (a commit holds them
    back there)."""
    from distributed import Client
    reach(address)
    # The library's own log lines (a traceback when the scheduler goes
    # away) would stand beside the batch's: its handler, which its loggers
    # reach whatever their levels, goes.
    logs = logging.getLogger("distributed")
    logs.handlers, logs.propagate = [logging.NullHandler()], False
    previous = signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)
    try:
        client = Client(address, timeout=CONNECT_SECONDS, set_as_default=False)
    except (OSError, TimeoutError):
        raise Fault(f"lo scheduler Dask '{address}' non risponde entro {CONNECT_SECONDS} secondi: "
                    "avviarlo ('dask scheduler') o correggere l'indirizzo") from None
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, previous)
    try:
        yield client
    finally:
        client.close()


def reach(address: str, *, role: str = "client") -> None:
    """Refuses at once an address where nothing listens or no host has the
    name, which Dask would try again and again until its time is out, and
    a tls:// one without the certificates of `role` in Dask's configuration."""
    from distributed.comm import parse_address, parse_host_port
    try:
        scheme, location = parse_address(address)
        host, port = parse_host_port(location)
    except ValueError:
        raise Fault(f"'{address}' non e' l'indirizzo di uno scheduler Dask: serve tcp://HOST:PORTA "
                    "(o tls://HOST:PORTA)") from None
    if scheme == "tls":
        check_certificates(address, role)
    try:
        socket.create_connection((host, port), timeout=CONNECT_SECONDS).close()
    except socket.gaierror:
        raise Fault(f"lo scheduler Dask '{address}' non si raggiunge: nessun calcolatore si chiama '{host}'") from None
    except ConnectionRefusedError:
        raise Fault(f"lo scheduler Dask '{address}' non si raggiunge: nessuno ascolta alla porta {port} di "
                    f"'{host}' (avviarlo con 'dask scheduler', o correggere l'indirizzo)") from None
    except OSError:
        raise Fault(f"lo scheduler Dask '{address}' non risponde entro {CONNECT_SECONDS} secondi: "
                    "avviarlo ('dask scheduler') o correggere l'indirizzo") from None


def check_certificates(address: str, role: str) -> None:
    """Refuses a tls:// address when Dask's configuration gives `role` no
    certificate and key to present, which Dask would say in a traceback."""
    from distributed.security import Security
    tls = Security().get_tls_config_for_role(role)
    if not (tls["ca_file"] and tls["cert"] and tls["key"]):
        key = role.upper()
        raise Fault(f"'{address}': per TLS servono il certificato dell'autorita', quello di questa macchina e la sua "
                    f"chiave nella configurazione di Dask (distributed.comm.tls: ca-file, {role}.cert, {role}.key; "
                    f"o le variabili DASK_DISTRIBUTED__COMM__TLS__CA_FILE, DASK_DISTRIBUTED__COMM__TLS__{key}__CERT, "
                    f"DASK_DISTRIBUTED__COMM__TLS__{key}__KEY)")


def run_all(client: Any, address: str, jobs: Sequence[ClusterJob], done: Callable[[JobDone], None],
            cwd: str) -> None:
    """The jobs sent a window at a time, each read when it is sent: the
    scheduler holds a task's inputs until it ends, and a batch of
    thousands would hold them all."""
    from distributed import Event, as_completed
    from .cluster_task import fit_remotely
    stop_name = f"orbilla-dxf-fermo-{uuid.uuid4().hex}"
    stop = Event(stop_name, client=client)
    window = window_for(client)
    waiting = list(reversed(jobs))
    owners: dict[str, tuple[ClusterJob, Any]] = {}
    ending = as_completed()

    def send() -> None:
        while waiting and len(owners) < window:
            job = waiting.pop()
            try:
                payload = prepared(job, cwd)
            except Fault as e:
                done(JobDone(job.key, e.status, error_line(str(e))))
                continue
            # A random key of its own, so that no other batch's task is taken for it.
            future = client.submit(fit_remotely, payload, stop_name, pure=False,
                                   key=f"orbilla-dxf-{uuid.uuid4().hex}")
            owners[future.key] = job, future
            ending.add(future)
    try:
        send()
        for future in ending:
            job, _ = owners.pop(future.key)
            done(taken(future, job, address, cwd))
            # Its bytes are here now: the scheduler may forget them.
            future.release()
            send()
    except BaseException:
        stop_all(client, stop, [future for _, future in owners.values()])
        raise


def window_for(client: Any) -> int:
    """How many jobs are sent at most ahead of their ends: twice the
    cluster's threads, so that a node never waits for the next."""
    return max(MIN_WINDOW, 2 * sum(client.nthreads().values()))


def taken(future: Any, job: ClusterJob, address: str, cwd: str) -> JobDone:
    """`job` as its future ended, its files written into its folder."""
    from .result_commit import commit_result
    status = future.status
    if status == "cancelled":
        return JobDone(job.key, 1, error_line(f"lavoro perso: la connessione con lo scheduler Dask '{address}' "
                                              "si e' interrotta"))
    if status == "error":
        failure = task_failure(future.exception())
        return JobDone(job.key, 1, error_line(failure))
    result: RemoteResult = future.result()
    files, result = result.files, dataclasses.replace(result, files={})
    if result.status != 0:
        return JobDone(job.key, result.status, result.error, result)
    try:
        commit_result(job.options, cwd, files)
    except Fault as e:
        return JobDone(job.key, e.status, error_line(str(e)), result)
    except OSError as e:
        from ..commands.cli import os_failure
        return JobDone(job.key, 1, error_line(os_failure(e, list(job.options.inputs))), result)
    return JobDone(job.key, 0, "", result)


def task_failure(e: BaseException | None) -> str:
    """The line of a task that failed on the cluster."""
    from distributed.scheduler import KilledWorker
    if isinstance(e, KilledWorker):
        return (f"lavoro abbandonato: {e.allowed_failures + 1} nodi di calcolo sono caduti mentre lo "
                "eseguivano")
    return f"errore inatteso sul nodo di calcolo ({type(e).__name__})"


def stop_all(client: Any, stop: Any, futures: list[Any]) -> None:
    """Tells the running tasks to stop their fits and waits for them (a
    second signal cuts the wait short), then cancels every future."""
    from distributed import wait
    try:
        stop.set()
        wait(futures, timeout=STOP_SECONDS)
    except (Interrupted, OSError, TimeoutError):
        # The tasks still polling see the cancellation as well.
        pass
    finally:
        client.cancel(futures)
