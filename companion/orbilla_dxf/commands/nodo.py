"""`orbilla-dxf nodo SCHEDULER`: this machine as a node of the Dask
cluster that `lotto --cluster` sends its fits to. A Dask worker imports the
task's code by its module's name, so it must find the companion's package,
which an installed companion keeps in PREFIX/share/orbilla, off Python's
path: this command knows where it is, checks that orbilla is there to be
run before the machine joins, and starts `dask worker` with the package
on its PYTHONPATH."""
from __future__ import annotations

import argparse
import os
import sys

from ..core.console import say
from ..core.fault import Fault, os_reason
from ..core.italian_argparse import integer

SUMMARY = "fa di questa macchina un nodo di calcolo Dask per 'lotto --cluster'"

DESCRIPTION = """Fa di questa macchina un nodo di calcolo per 'orbilla-dxf lotto --cluster'.

Avvia un lavoratore Dask ('dask worker', del pacchetto Debian
python3-distributed) collegato allo scheduler SCHEDULER (tcp://HOST:PORTA,
o tls://HOST:PORTA con i certificati della configurazione di Dask), che
riceve gli ingressi di ogni lavoro del lotto, lo adatta in una cartella
privata con l'orbilla di questa macchina e ne restituisce i file. Prima
controlla che orbilla si trovi, accanto a orbilla-dxf o nel PATH: un nodo
senza orbilla non entra nel cluster. Il lavoratore trova i moduli di
orbilla-dxf perche' questo comando gli da' la loro cartella nel
PYTHONPATH: avviato a mano, 'dask worker' non li troverebbe.

Con --lavori N il nodo adatta N ingressi alla volta, ognuno sui suoi
processori (predefinito: tanti quanti i processori della macchina, uno a
testa, che e' il modo piu' rapido di adattarne molti). Lo scheduler deve
essere gia' avviato; il nodo resta collegato finche' non lo si ferma
(Ctrl-C, SIGTERM), e se cade un lavoro che stava adattando viene rifatto
da un altro nodo. Lo scheduler esegue tutto cio' che gli viene mandato:
solo in una rete fidata, o con TLS."""


def register(subparsers: argparse._SubParsersAction, common: argparse.ArgumentParser) -> None:
    n = subparsers.add_parser("nodo", description=DESCRIPTION, parents=[common], help=SUMMARY)
    n.add_argument("address", metavar="SCHEDULER", help="l'indirizzo dello scheduler Dask, tcp://HOST:PORTA")
    n.add_argument("--lavori", dest="jobs", type=integer, metavar="N",
                   help="quanti ingressi adattare alla volta (predefinito: uno per processore)")


def run(args: argparse.Namespace) -> None:
    from ..batch.cluster import check_address, reach
    from ..core.program import find_program
    check_address(args.address)
    jobs = args.jobs if args.jobs is not None else len(os.sched_getaffinity(0))
    if jobs < 1:
        raise Fault(f"--lavori {jobs}: serve almeno un lavoro alla volta")
    try:
        program = find_program(None)
    except Fault:
        raise Fault("orbilla non si trova ne' accanto a orbilla-dxf ne' nel PATH: un nodo senza orbilla non "
                    "puo' adattare, installarlo prima") from None
    # A machine without Dask is told what to install, one whose scheduler is
    # not there is told at once rather than after the worker's time out.
    reach(args.address, role="worker")
    base = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in (base, os.environ.get("PYTHONPATH")) if p))
    say(f"Nodo di calcolo per lo scheduler {args.address}: orbilla {program}, "
        f"{jobs} ingress{'o' if jobs == 1 else 'i'} alla volta")
    argv = [sys.executable, "-m", "distributed.cli.dask_worker", args.address, "--nthreads", str(jobs)]
    try:
        os.execve(sys.executable, argv, env)
    except OSError as e:
        raise Fault(f"impossibile avviare il lavoratore Dask: {os_reason(e)}") from None
