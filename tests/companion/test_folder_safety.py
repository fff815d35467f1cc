"""The pieces that keep a folder safe for adatta: its lock against another
adatta and against orbilla, and the hidden folder whose files move into
place only all together."""
import os
import subprocess

import pytest

from orbilla_dxf.core.folder_lock import folder_lock
from orbilla_dxf.core.staging import leftovers, staging
from orbilla_dxf.core.fault import Fault

BUSY = "e' in uso: un altro 'orbilla-dxf adatta' o un orbilla vi sta scrivendo"


def listing(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def test_a_second_holder_is_refused_at_once(scratch):
    with folder_lock(scratch):
        with pytest.raises(Fault) as refused:
            with folder_lock(scratch):
                pass
    assert str(refused.value).startswith(f"la cartella '{scratch}' {BUSY}")
    with folder_lock(scratch):
        pass


def test_orbilla_is_refused_in_a_held_folder_and_holds_it_against_adatta(orbilla, scratch):
    with open(os.path.join(scratch, "vecchio.txt"), "wb") as f:
        f.write(b"x\r\n")
    before = listing(scratch)
    with folder_lock(scratch):
        p = subprocess.run([orbilla], cwd=scratch, input=b"a.dat\r\n\r\n", capture_output=True)
    assert p.returncode == 209, p.stderr
    assert listing(scratch) == before
    # orbilla waiting at its first question holds the folder.
    waiting = subprocess.Popen([orbilla], cwd=scratch, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        assert waiting.stdout.read(len(b"Programma")) == b"Programma"
        with pytest.raises(Fault, match="e' in uso"):
            with folder_lock(scratch):
                pass
    finally:
        waiting.communicate(b"\r\n")


def test_staged_files_move_in_together_or_not_at_all(scratch):
    with open(os.path.join(scratch, "curve.dxf"), "wb") as f:
        f.write(b"vecchio")
    before = listing(scratch)
    with pytest.raises(RuntimeError):
        with staging(scratch) as st:
            for name in ("curve.dxf", "stima.coe"):
                with open(st.path(name), "wb") as f:
                    f.write(b"nuovo " + name.encode())
            raise RuntimeError("a step failed")
    assert listing(scratch) == before and leftovers(scratch) == []
    with staging(scratch) as st:
        for name in ("curve.dxf", "stima.coe"):
            with open(st.path(name), "wb") as f:
                f.write(b"nuovo " + name.encode())
        st.commit(["curve.dxf", "stima.coe"])
    assert listing(scratch) == {"curve.dxf": b"nuovo curve.dxf", "stima.coe": b"nuovo stima.coe"}
