"""What a subcommand prints, written so that a failure names the stream:
a full device or a closed pipe under standard output is "lo standard
output", not a file without a name, and the files already written are
said to be there."""
from __future__ import annotations

import os
import sys

from .fault import Fault, os_reason
from .signals import error_stream


def say(text: str) -> None:
    """Prints `text` and a line end on standard output, at once."""
    try:
        if sys.stdout is None:
            raise OSError(9, "closed")
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
    except OSError as e:
        # Nothing more may reach the stream, nor Python's own complaint at exit.
        with open(os.devnull, "w") as null:
            os.dup2(null.fileno(), 1)
        raise Fault(f"impossibile scrivere sullo standard output: {os_reason(e)} (i file del comando sono "
                    "stati scritti)") from None


def tell(line: str) -> None:
    """Writes one line on standard error; if that fails there is no one to
    tell, and the exit status says it alone."""
    stream = error_stream()
    try:
        if stream is not None:
            stream.write(line + "\n")
            stream.flush()
    except OSError:
        with open(os.devnull, "w") as null:
            os.dup2(null.fileno(), 2)
