"""One fit as it travels to a node of a Dask cluster and back: the
input files' bytes with the names the fit is to know them by, the options
pointing at those names, and, back, the fit's outcome with every file of
its result folder. Nothing is taken to lie on a file system the node
shares with the client.

Each input keeps the name it is given by on the client, relative to the
fit's working folder there, and its time of modification: the node lays it
out the same way around a working folder of its own, so that the result
records the same names and dates as a fit run on the client would, file
for file."""
from __future__ import annotations

import dataclasses
import functools
import hashlib
import os
from collections.abc import Mapping, Sequence
from dataclasses import dataclass

from ..commands.fit_options import FitOptions
from ..core.input_files import read_bytes, require_file

# The folder the node gives a result when the client's is no name inside
# the working folder (an absolute one, or one above it).
PRIVATE_FOLDER = "risultato"


@dataclass(frozen=True)
class InputFile:
    name: str          # as the fit names it, relative to its working folder
    data: bytes
    modified_ns: int


@dataclass(frozen=True)
class RemoteJob:
    key: str
    options: FitOptions
    inputs: tuple[InputFile, ...]
    # The client's companion, which the node's must be for the same result.
    release: str = ""


@dataclass(frozen=True)
class RemoteResult:
    """`files` maps each file of the result folder, by its path there with
    '/' between folders, to its bytes; none when the fit failed, which
    leaves no result."""
    key: str
    status: int
    error: str
    output: str
    files: Mapping[str, bytes]
    host: str
    started: str      # ISO 8601, UTC, by the node's clock
    finished: str
    seconds: float


def error_line(message: str) -> str:
    """A job's failure as the line adatta prints for it, for the batch's summary."""
    from ..commands.cli import printable
    return f"orbilla-dxf: errore: {printable(message)}"


def relative_name(path: str, cwd: str) -> str:
    """The name by which the fit started in `cwd` on the client reaches
    `path`: as given when relative, else from `cwd`."""
    return os.path.relpath(path, cwd) if os.path.isabs(path) else path


def inside(name: str) -> bool:
    """Whether a relative name stays within the folder it is relative to."""
    parts = os.path.normpath(name).split(os.sep)
    return not os.path.isabs(name) and parts[0] != os.pardir


def remote_job(key: str, options: FitOptions, cwd: str) -> RemoteJob:
    """The job of the fit `options` would make started in `cwd`, its inputs
    read now. Refuses an input that is no readable file as adatta would."""
    inputs = []
    for path in options.inputs:
        full = os.path.join(cwd, path)
        require_file(full)
        inputs.append(InputFile(relative_name(path, cwd), read_bytes(full), os.stat(full).st_mtime_ns))
    folder = options.folder
    remote_folder = None if folder is None else folder if inside(folder) else PRIVATE_FOLDER
    # orbilla is the node's own: the client's path means nothing there.
    remote = dataclasses.replace(options, inputs=[i.name for i in inputs], folder=remote_folder, program=None)
    return RemoteJob(key, remote, tuple(inputs), package_fingerprint())


@functools.cache
def package_fingerprint() -> str:
    """The companion's sources, as one digest: a node whose package differs
    from the client's would not give the result a fit here gives."""
    base = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    digest = hashlib.sha256()
    for top, folders, names in os.walk(base):
        folders[:] = sorted(f for f in folders if f != "__pycache__")
        for name in sorted(names):
            if name.endswith((".py", ".css", ".js")):
                path = os.path.join(top, name)
                digest.update(os.path.relpath(path, base).encode() + b"\0")
                with open(path, "rb") as f:
                    digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()


def depth(names: Sequence[str]) -> int:
    """How many folders deep the node's working folder must lie for every
    name to stay within its private folder: the most leading '..' of any."""
    ups = [0]
    for name in names:
        parts = os.path.normpath(name).split(os.sep)
        ups.append(next((k for k, p in enumerate(parts) if p != os.pardir), len(parts)))
    return max(ups)
