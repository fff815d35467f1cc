"""A child Python that stops itself with SIGKILL at a chosen moment of a
commit of the companion's staging, as the kernel's out-of-memory kill or a
`kill -9` would: after `stop` moves (0: once the journal is on disk, before
the first move; -1: as the commit is called, every new file made).

Not a test itself (no test_ prefix): the test_*.py files import it."""
import os
import subprocess
import sys

COMPANION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "companion")

HOOK = """
import os, signal, sys
sys.path.insert(0, {companion!r})
from orbilla_dxf.core import staging
stop, moves = {stop}, []
def kill(*args, **kwargs):
    os.kill(os.getpid(), signal.SIGKILL)
def counted(source, target):
    os.replace(source, target)
    moves.append(source)
    if len(moves) == stop:
        kill()
written = staging.write_journal
def journalled(hidden, journal):
    written(hidden, journal)
    if stop == 0:
        kill()
staging.move_entry, staging.write_journal = counted, journalled
if stop == -1:
    staging.Staging.commit = kill
"""


def run_killed(stop, body, cwd, timeout):
    """Runs `body` (Python) in a child hooked to stop at `stop`; returns
    the finished process (a kill is return code -9)."""
    script = HOOK.format(companion=COMPANION, stop=stop) + body
    return subprocess.run([sys.executable, "-c", script], cwd=cwd, capture_output=True, timeout=timeout)
