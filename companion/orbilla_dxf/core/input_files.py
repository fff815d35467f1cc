"""Reading the user's files: a name that is no readable file refused in
the user's words before it is read, its bytes read whole, and an output
that is one of the inputs refused."""
import os
import stat
from collections.abc import Iterable

from .fault import Fault, os_reason
from .limits import MAX_INPUT_BYTES
from .same_file import file_key


def not_a_file(mode: int) -> str:
    """What a name that is no regular file is, as orbilla says it."""
    return ("e' una cartella" if stat.S_ISDIR(mode)
            else "e' un dispositivo" if stat.S_ISCHR(mode) or stat.S_ISBLK(mode)
            else "e' una FIFO (pipe con nome)" if stat.S_ISFIFO(mode)
            else "e' un socket" if stat.S_ISSOCK(mode)
            else "non e' un file regolare")


def require_file(path: str, *, limit: int = MAX_INPUT_BYTES) -> None:
    """Refuses a name that is no readable file, saying which case it is,
    and a file larger than `limit` bytes, before it is read."""
    try:
        st = os.stat(path)
    except (FileNotFoundError, NotADirectoryError):
        if os.path.islink(path):
            raise Fault(f"'{path}' e' un collegamento simbolico a un file che non esiste") from None
        raise Fault(f"il file '{path}' non esiste") from None
    except OSError as e:
        raise Fault(f"impossibile leggere '{path}': {os_reason(e)}") from None
    if not stat.S_ISREG(st.st_mode):
        raise Fault(f"'{path}' non e' un file: {not_a_file(st.st_mode)}")
    size = st.st_size
    if size > limit >= MAX_INPUT_BYTES:
        # orbilla's own limit: its message sends the user to prepara, which must say where to go instead.
        raise Fault(f"il file '{path}' e' troppo grande: {size} byte, oltre i {MAX_INPUT_BYTES} (256 MiB) che "
                    "orbilla e orbilla-dxf leggono al massimo; di un disegno esportare solo le curve da adattare "
                    "(un layer, una parte), una lista di punti dividerla in file piu' piccoli")
    if size > limit:
        raise Fault(f"il file '{path}' e' troppo grande: {size} byte, al massimo {limit} per questo comando")


def refuse_input_as_output(inputs: Iterable[str], output: str) -> None:
    """Refuses an output that would overwrite one of the inputs: the same
    file, however either is named (a link, a linked folder, a hard link)."""
    if file_key(output) in {file_key(p) for p in inputs}:
        raise Fault(f"'{output}' e' anche un file d'ingresso: scegliere un altro nome")


def read_bytes(path: str) -> bytes:
    """The bytes of the file at `path`, or a refusal with the system's reason."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise Fault(f"impossibile leggere '{path}': {os_reason(e)}") from None
