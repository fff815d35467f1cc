"""A process that must not outlive the one that started it: the system
sends it a signal when its parent ends, even by SIGKILL, which no handler
of the parent's sees (Linux's prctl)."""
from __future__ import annotations

import ctypes
import os

# prctl's option for the signal a process gets when its parent ends (linux/prctl.h).
PR_SET_PDEATHSIG = 1


def die_with_parent(parent: int, signum: int) -> None:
    """`signum` to this process when `parent`, the process that started
    it, ends. A parent gone before the request was made is seen as a new
    parent: this process then ends at once, as the signal would end it.
    OSError where the system cannot be asked."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_PDEATHSIG, signum, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl")
    if os.getppid() != parent:
        os._exit(128 + signum)
