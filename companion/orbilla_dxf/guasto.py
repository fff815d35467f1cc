"""The one way a subcommand refuses: a message for the user, raised before
anything is written, turned into a line on standard error and exit status 1
by the command's entry."""
import errno
import os
from collections.abc import Iterable


class Guasto(Exception):
    pass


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
