"""A fork server for the fits of a batch: one process that has loaded the
companion and its libraries (numpy, scipy, matplotlib, ezdxf) once and
forks each fit from itself, so that a small fit spends its processor
time fitting rather than starting Python and importing (about 1 s of the
3 s of an adatta of two curves).

Each fit is still a fresh process of its own: forked from the server while
it runs no thread, in its own session, on its own processors, its standard
output and error on pipes of the batch's, and dying when the server does,
which dies with the batch. The batch talks to the server on a socket:
a request (the fit's folder, processors and options) with the descriptors
of the fit's socket and pipes; the server answers on the fit's socket
with the fit's process id, then with its wait status when it ends.
`ForkedFit` is the batch's side of one fit, waited for as a subprocess is."""
from __future__ import annotations

import contextlib
import importlib
import os
import pickle
import pkgutil
import selectors
import signal
import socket
import subprocess
import sys
import threading
from collections.abc import Collection, Sequence
from typing import TYPE_CHECKING

from ..core.parent_death import die_with_parent
from .fit_child import fit_status, set_processors

if TYPE_CHECKING:
    from ..commands.fit_options import FitOptions

PACKAGE = __name__.split(".")[0]
PACKAGE_BASE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVE = (f"import sys; sys.path.insert(0, sys.argv[1]); "
         f"from {PACKAGE}.batch.fit_server import serve; serve(sys.argv[2:])")
# A request is one message: its options, pickled, are far below this.
MESSAGE = 1 << 20
# The backends adatta's pictures, page and report draw with, which
# matplotlib loads only when they are first used.
BACKENDS = ("matplotlib.backends.backend_agg", "matplotlib.backends.backend_pdf",
            "matplotlib.backends.backend_svg")


class FitServer:
    """The server, started at once and loading while the batch goes on;
    `close` ends it once its fits have ended."""

    def __init__(self, env: dict[str, str]) -> None:
        self.control, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.lock = threading.Lock()
        with theirs:
            self.process = subprocess.Popen(
                [sys.executable, "-B", "-c", SERVE, PACKAGE_BASE, str(os.getpid()), str(theirs.fileno())],
                pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True, env=env)

    def close(self) -> None:
        # Its end of the socket closed, the server leaves; its fits are ended already.
        self.control.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def start(self, options: FitOptions, *, cwd: str | None, cpus: Collection[int] | None) -> ForkedFit:
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        out_r, out_w = os.pipe()
        err_r, err_w = os.pipe()
        try:
            request = pickle.dumps((cwd, None if cpus is None else sorted(cpus), options))
            with self.lock:
                socket.send_fds(self.control, [request], [theirs.fileno(), out_w, err_w])
            answer = ours.recv(64)
        finally:
            theirs.close()
            os.close(out_w)
            os.close(err_w)
        if not answer:
            for fd in (out_r, err_r):
                os.close(fd)
            ours.close()
            raise OSError("il processo che avvia le corse si e' fermato")
        return ForkedFit(int(answer), ours, out_r, err_r)


class ForkedFit:
    """One fit forked by the server, with what Popen offers that
    `fit_process` uses: its pid, send_signal, communicate with a timeout
    (retried, nothing is lost) and its returncode (-N for signal N)."""

    def __init__(self, pid: int, channel: socket.socket, out: int, err: int) -> None:
        self.pid = pid
        self.channel = channel
        self.returncode: int | None = None
        self.streams = {out: bytearray(), err: bytearray()}
        self.out, self.err = out, err
        self.selector = selectors.DefaultSelector()
        for fd in (out, err):
            self.selector.register(fd, selectors.EVENT_READ)
        self.selector.register(channel, selectors.EVENT_READ)
        self.open = 3

    def send_signal(self, signum: int) -> None:
        # Once its end is known the process may be gone and its number taken.
        if self.returncode is None:
            os.kill(self.pid, signum)

    def communicate(self, input: bytes | None = None, timeout: float | None = None) -> tuple[bytes, bytes]:
        import time
        end = None if timeout is None else time.monotonic() + timeout
        while self.open:
            left = None if end is None else max(0.0, end - time.monotonic())
            ready = self.selector.select(left)
            if not ready:
                raise subprocess.TimeoutExpired("adatta", timeout or 0.0)
            for key, _ in ready:
                self.take(key.fileobj)
        self.selector.close()
        self.channel.close()
        return bytes(self.streams[self.out]), bytes(self.streams[self.err])

    def take(self, source: object) -> None:
        if source is self.channel:
            message = self.channel.recv(64)
            if message:
                self.returncode = os.waitstatus_to_exitcode(int(message))
            elif self.returncode is None:
                # The server gone before its fit: the fit died with it.
                self.returncode = -signal.SIGKILL
            self.selector.unregister(self.channel)
            self.open -= 1
            return
        assert isinstance(source, int)
        data = os.read(source, 65536)
        if data:
            self.streams[source] += data
        else:
            self.selector.unregister(source)
            os.close(source)
            self.open -= 1


def preload() -> None:
    """The companion's modules, and with them its libraries, loaded once
    for every fit; one that needs a library not installed is left to fail
    in the fit that uses it, as it would."""
    package = importlib.import_module(PACKAGE)
    for module in pkgutil.walk_packages(package.__path__, PACKAGE + "."):
        if not module.name.startswith(f"{PACKAGE}.batch"):
            with contextlib.suppress(ImportError):
                importlib.import_module(module.name)
    for name in BACKENDS:
        with contextlib.suppress(ImportError):
            importlib.import_module(name)


def serve(argv: Sequence[str]) -> None:
    """The server's loop: a fit forked for each request, its wait status
    sent when it ends; the end of the control socket ends the server."""
    parent, control_fd = int(argv[0]), int(argv[1])
    # Nothing of the server's is to be left in order: it goes at once.
    die_with_parent(parent, signal.SIGKILL)
    control = socket.socket(fileno=control_fd)
    preload()
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_w, False)
    signal.set_wakeup_fd(wake_w)
    # A handler, not the default, so that an ended fit wakes the loop.
    signal.signal(signal.SIGCHLD, lambda signum, frame: None)
    fits: dict[int, socket.socket] = {}
    selector = selectors.DefaultSelector()
    selector.register(control, selectors.EVENT_READ)
    selector.register(wake_r, selectors.EVENT_READ)
    while True:
        for key, _ in selector.select():
            if key.fileobj is control:
                data, fds, _, _ = socket.recv_fds(control, MESSAGE, 3)
                if not data:
                    return
                fork_fit(data, fds, fits, closed=[control.fileno(), wake_r, wake_w])
            else:
                os.read(wake_r, 4096)
        reap(fits)


def fork_fit(data: bytes, fds: list[int], fits: dict[int, socket.socket], *, closed: Sequence[int]) -> None:
    channel, out, err = socket.socket(fileno=fds[0]), fds[1], fds[2]
    cwd, cpus, options = pickle.loads(data)
    server = os.getpid()
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            signal.set_wakeup_fd(-1)
            signal.signal(signal.SIGCHLD, signal.SIG_DFL)
            for fd in closed:
                os.close(fd)
            for other in fits.values():
                other.close()
            channel.close()
            os.setsid()
            die_with_parent(server, signal.SIGTERM)
            set_processors(cpus)
            null = os.open(os.devnull, os.O_RDONLY)
            for source, target in ((null, 0), (out, 1), (err, 2)):
                os.dup2(source, target)
                os.close(source)
            if cwd is not None:
                os.chdir(cwd)
            status = fit_status(options)
        finally:
            for stream in (sys.stdout, sys.stderr):
                with contextlib.suppress(Exception):
                    stream.flush()
            os._exit(status)
    os.close(out)
    os.close(err)
    channel.send(str(pid).encode())
    fits[pid] = channel


def reap(fits: dict[int, socket.socket]) -> None:
    """Each ended fit's wait status to its socket."""
    while fits:
        pid, status = os.waitpid(-1, os.WNOHANG)
        if pid == 0:
            return
        channel = fits.pop(pid)
        with contextlib.suppress(OSError):
            channel.send(str(status).encode())
        channel.close()
