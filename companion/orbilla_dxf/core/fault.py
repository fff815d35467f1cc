"""The one way a subcommand refuses: a message for the user, raised before
anything is written, turned into a line on standard error and exit status 1
by the command's entry. A fault of the program orbilla run by the companion
goes the same way with orbilla's exit status."""
import errno
import os
from collections.abc import Iterable

from .limits import MAX_INPUT_BYTES


class Fault(Exception):
    def __init__(self, message: str, *, status: int = 1) -> None:
        super().__init__(message)
        self.status = status


class Defect(Exception):
    """What is wrong with one entity of a drawing, said of it ("ha grado 0"):
    the reader that meets it names the entity and its layer."""


# The usual reasons a file cannot be read or written, as orbilla words them.
OS_REASONS = {
    errno.ENOENT: "cartella inesistente",
    errno.ENOTDIR: "cartella inesistente",
    errno.EACCES: "accesso negato",
    errno.EPERM: "accesso negato",
    errno.EROFS: "file system di sola lettura",
    errno.ENOSPC: "disco pieno",
    errno.EISDIR: "e' una cartella",
    errno.ENAMETOOLONG: "nome troppo lungo",
    errno.ENOEXEC: "non e' un programma che questo sistema sa avviare",
}


def os_reason(e: OSError) -> str:
    """The reason of a failed file operation in Italian, never the system's
    English text."""
    return OS_REASONS.get(e.errno, f"errore di sistema {e.errno}")


def require_file(path: str, *, limit: int = MAX_INPUT_BYTES) -> None:
    """Refuses a name that is no readable file, saying which case it is,
    and a file larger than `limit` bytes, before it is read."""
    if not os.path.exists(path):
        raise Fault(f"il file '{path}' non esiste")
    if not os.path.isfile(path):
        raise Fault(f"'{path}' non e' un file")
    size = os.path.getsize(path)
    if size > limit:
        raise Fault(f"il file '{path}' e' troppo grande: {size} byte, al massimo {limit} per questo comando")


def refuse_input_as_output(inputs: Iterable[str], output: str) -> None:
    """Refuses an output that would overwrite one of the inputs."""
    if os.path.abspath(output) in {os.path.abspath(p) for p in inputs}:
        raise Fault(f"'{output}' e' anche un file d'ingresso: scegliere un altro nome")


def read_bytes(path: str) -> bytes:
    """The bytes of the file at `path`, or a refusal with the system's reason."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise Fault(f"impossibile leggere '{path}': {os_reason(e)}") from None
