"""The one way a subcommand refuses: a message for the user, raised before
anything is written, turned into a line on standard error and exit status 1
by the command's entry."""
import os
from collections.abc import Iterable


class Guasto(Exception):
    pass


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
