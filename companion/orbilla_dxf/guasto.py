"""The one way a subcommand refuses: a message for the user, raised before
anything is written, turned into a line on standard error and exit status 1
by the command's entry. A fault of the program orbilla run by the companion
goes the same way with orbilla's exit status."""
import errno
import os
from collections.abc import Iterable


class Guasto(Exception):
    def __init__(self, message: str, *, stato: int = 1) -> None:
        super().__init__(message)
        self.stato = stato


class Difetto(Exception):
    """What is wrong with one entity of a drawing, said of it ("ha grado 0"):
    the reader that meets it names the entity and its layer."""


# The usual reasons a file cannot be read or written, as orbilla words them.
CAUSE = {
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


def motivo(e: OSError) -> str:
    """The reason of a failed file operation in Italian, never the system's
    English text."""
    return CAUSE.get(e.errno, f"errore di sistema {e.errno}")


def esiste(path: str) -> None:
    """Refuses a name that is no readable file, saying which case it is."""
    if not os.path.exists(path):
        raise Guasto(f"il file '{path}' non esiste")
    if not os.path.isfile(path):
        raise Guasto(f"'{path}' non e' un file")


def distinto(inputs: Iterable[str], output: str) -> None:
    """Refuses an output that would overwrite one of the inputs."""
    if os.path.abspath(output) in {os.path.abspath(p) for p in inputs}:
        raise Guasto(f"'{output}' e' anche un file d'ingresso: scegliere un altro nome")


def leggibyte(path: str) -> bytes:
    """The bytes of the file at `path`, or a refusal with the system's reason."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise Guasto(f"impossibile leggere '{path}': {motivo(e)}") from None
