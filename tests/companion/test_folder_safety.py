"""The pieces that keep a folder safe for adatta: its lock against another
adatta and against orbilla, inputs and outputs compared as files, and the
hidden folder whose files move into place only all together, through a
journal that whoever opens the folder next carries out after a kill."""
import errno
import os
import signal
import subprocess

import pytest

from capped import tree
from kill_at_move import run_killed
from orbilla_dxf.core import staging as staging_module
from orbilla_dxf.core.fault import Fault, os_reason
from orbilla_dxf.core.input_files import refuse_input_as_output
from orbilla_dxf.core.folder_lock import folder_lock
from orbilla_dxf.core.same_file import lies_within
from orbilla_dxf.core.staging import JOURNAL, OLD, PREFIX, finish_or_discard, leftovers, settle_folder, staging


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


def place(folder, entries):
    """Writes `entries` as tree gives them (bytes, or a dict for a folder)."""
    os.makedirs(folder, exist_ok=True)
    for name, content in entries.items():
        path = os.path.join(folder, name)
        if isinstance(content, dict):
            place(path, content)
        else:
            with open(path, "wb") as f:
                f.write(content)


# ---- inputs and outputs compared as files ------------------------------------------

def linked_folder(d):
    os.symlink("lavoro", os.path.join(d, "link"))
    return ["lavoro/curve.dxf"], "link/curve.dxf"


def linked_input(d):
    os.symlink("lavoro/curve.dxf", os.path.join(d, "alias.dxf"))
    return ["alias.dxf"], "lavoro/curve.dxf"


def hard_link(d):
    os.link(os.path.join(d, "lavoro", "curve.dxf"), os.path.join(d, "copia.dxf"))
    return ["copia.dxf"], "lavoro/curve.dxf"


def missing_through_link(d):
    # Neither exists yet: the same entry of one folder, reached two ways.
    os.symlink("lavoro", os.path.join(d, "link"))
    return ["lavoro/nuovo.dxf"], "link/nuovo.dxf"


def dotted_path(d):
    return ["lavoro/../lavoro/curve.dxf"], "lavoro/curve.dxf"


def another_file(d):
    with open(os.path.join(d, "lavoro", "altro.dxf"), "wb") as f:
        f.write(b"vecchio")
    return ["lavoro/curve.dxf"], "lavoro/altro.dxf"


def another_through_link(d):
    os.symlink("lavoro", os.path.join(d, "link"))
    return ["lavoro/curve.dxf"], "link/nuovo.dxf"


@pytest.mark.parametrize("layout, refused", [
    (linked_folder, True), (linked_input, True), (hard_link, True), (missing_through_link, True),
    (dotted_path, True), (another_file, False), (another_through_link, False)],
    ids=lambda v: getattr(v, "__name__", str(v)))
def test_an_output_is_compared_with_the_inputs_as_a_file(scratch, monkeypatch, layout, refused):
    place(scratch, {"lavoro": {"curve.dxf": b"il disegno dell'utente"}})
    inputs, output = layout(scratch)
    monkeypatch.chdir(scratch)
    if refused:
        with pytest.raises(Fault) as e:
            refuse_input_as_output(inputs, output)
        assert str(e.value) == f"'{output}' e' anche un file d'ingresso: scegliere un altro nome"
    else:
        refuse_input_as_output(inputs, output)


@pytest.mark.parametrize("inside, within", [
    ("lavoro/giro1/x.dxf", True), ("link/giro1/x.dxf", True), ("lavoro/giro1", True),
    ("lavoro/giro10/x.dxf", False), ("lavoro/x.dxf", False)])
def test_a_file_lies_within_a_folder_however_reached(scratch, monkeypatch, inside, within):
    place(scratch, {"lavoro": {"giro1": {"x.dxf": b"x"}, "giro10": {"x.dxf": b"x"}, "x.dxf": b"x"}})
    os.symlink("lavoro", os.path.join(scratch, "link"))
    monkeypatch.chdir(scratch)
    assert lies_within(inside, "link/giro1") is within
    assert lies_within(inside, "lavoro/giro1") is within


# ---- the commit: checked, journalled, finished by whoever comes next -----------------

# A folder as an earlier run with rounds left it, and a new run's files.
EARLIER = {"orbilla.txt": b"vecchio rapporto", "curve.dxf": b"vecchie curve", "curve_giro2.dxf": b"giro 2",
           "scartati.csv": b"8 righe", "giro1": {"orbilla.txt": b"vecchio giro 1"}, "nota.txt": b"dell'utente"}
NEW = {"orbilla.txt": b"nuovo rapporto", "curve.dxf": b"nuove curve", "giro1": {"orbilla.txt": b"nuovo giro 1"},
       "sospetti.csv": b"nuovi sospetti"}
STALE = ["curve_giro2.dxf", "scartati.csv"]
AFTER = {**NEW, "nota.txt": b"dell'utente"}


def staged_commit(folder, names=tuple(NEW), stale=STALE):
    with staging(folder) as st:
        place(st.hidden, {n: NEW[n] for n in names})
        st.commit(names, stale=stale)


def test_a_commit_replaces_old_entries_and_removes_stale_ones(scratch):
    place(scratch, EARLIER)
    staged_commit(scratch)
    assert tree(scratch) == AFTER


@pytest.mark.parametrize("make, name, line", [
    (os.mkdir, "curve.dxf", "e' una cartella, e adatta vi mette un file dei risultati"),
    (os.mkfifo, "sospetti.csv", "non e' un file, e adatta vi mette un file dei risultati"),
    (lambda p: place(os.path.dirname(p), {"giro1": b"un file"}), "giro1",
     "non e' una cartella, e adatta vi mette la sottocartella di un giro")],
    ids=["folder at a file's name", "fifo at a file's name", "file at a folder's name"])
def test_a_target_that_cannot_be_replaced_is_refused_before_any_move(scratch, make, name, line):
    place(scratch, {n: c for n, c in EARLIER.items() if n != name})
    make(os.path.join(scratch, name))
    before = tree(scratch) if name != "sospetti.csv" else None
    with pytest.raises(Fault) as e:
        staged_commit(scratch)
    assert str(e.value) == f"'{scratch}/{name}' {line}: spostarlo o scegliere un'altra cartella con --cartella"
    if before is not None:
        assert tree(scratch) == before
    assert leftovers(scratch) == [] and os.path.exists(os.path.join(scratch, "curve_giro2.dxf"))


def test_a_move_that_fails_is_undone_and_named_by_the_users_folder(scratch, monkeypatch):
    place(scratch, EARLIER)
    before = tree(scratch)
    made, fault = [], OSError(errno.EIO, "I/O error")

    def failing(source, target):
        # The sixth move fails, once: the moves back go through.
        if len(made) == 5:
            made.append(None)
            raise fault
        made.append(source)
        os.replace(source, target)

    monkeypatch.setattr(staging_module, "move_entry", failing)
    with pytest.raises(Fault) as e:
        staged_commit(scratch)
    assert str(e.value) == (f"impossibile mettere i risultati nella cartella '{scratch}': {os_reason(fault)}; "
                            "la cartella e' com'era")
    assert tree(scratch) == before


def test_a_system_error_while_staging_names_the_users_folder(scratch):
    with pytest.raises(OSError) as e:
        with staging(scratch) as st:
            open(os.path.join(st.path("manca"), "orbilla.png"), "wb")
    assert e.value.filename == os.path.join(scratch, "manca", "orbilla.png")
    assert leftovers(scratch) == []


# The entries that go aside (those of EARLIER that the run replaces or
# removes; nota.txt stays), then those that come in.
MOVES = len(set(NEW) & set(EARLIER)) + len(STALE) + len(NEW)


def killed_commit(folder, stop):
    """The exit status of a child that commits NEW over `folder`, stopped at `stop`."""
    new = {n: c for n, c in NEW.items() if not isinstance(c, dict)}
    body = f"""
with staging.staging({folder!r}) as st:
    os.mkdir(st.path("giro1"))
    for name, content in {dict(new, **{"giro1/orbilla.txt": NEW["giro1"]["orbilla.txt"]})!r}.items():
        with open(st.path(name), "wb") as f:
            f.write(content)
    st.commit({list(NEW)!r}, stale={STALE!r})
"""
    p = run_killed(stop, body, folder, timeout=120)
    assert p.stderr == b""
    return p.returncode


@pytest.mark.parametrize("stop", range(-1, MOVES + 1))
@pytest.mark.parametrize("opener", ["reader", "next adatta"])
def test_a_commit_killed_at_any_move_is_finished_by_the_next_opener(scratch, stop, opener):
    place(scratch, EARLIER)
    assert killed_commit(scratch, stop) == -signal.SIGKILL
    assert leftovers(scratch), "the kill came after the commit"
    if opener == "reader":
        settle_folder(scratch)
    else:
        with folder_lock(scratch):
            finish_or_discard(scratch)
    assert tree(scratch) == (EARLIER if stop == -1 else AFTER)


def test_the_moves_counted_are_all_the_commit_makes(scratch):
    """The last stop above came after the commit's last move: one more is
    never reached."""
    place(scratch, EARLIER)
    assert killed_commit(scratch, MOVES + 1) == 0
    assert tree(scratch) == AFTER


def test_a_reader_leaves_a_folder_where_a_run_is_going_on(scratch):
    place(scratch, EARLIER)
    assert killed_commit(scratch, 3) == -signal.SIGKILL
    during = tree(scratch)
    with folder_lock(scratch):
        settle_folder(scratch)
        assert tree(scratch) == during
    settle_folder(scratch)
    assert tree(scratch) == AFTER


@pytest.mark.parametrize("journal", [None, b'{"aside": ["../fuori"], "placed": []}', b'{"aside": ["orbilla.txt"'],
                         ids=["none", "a name outside the folder", "cut short"])
def test_a_staging_without_a_whole_journal_is_removed_and_moves_nothing(scratch, journal):
    place(scratch, {"lavoro": EARLIER, "fuori": b"fuori dalla cartella"})
    folder = os.path.join(scratch, "lavoro")
    hidden = os.path.join(folder, PREFIX + "abc")
    place(hidden, {"orbilla.txt": b"nuovo", OLD: {}})
    if journal is not None:
        place(hidden, {JOURNAL: journal})
    settle_folder(folder)
    assert tree(scratch) == {"lavoro": EARLIER, "fuori": b"fuori dalla cartella"}


# Every subcommand that reads a run's folder, on the folder `lavoro`.
READERS = [
    ("mostra", ["mostra", "lavoro/orbilla.dxf", "uscita.png"]),
    ("mostra --scarti", ["mostra", "lavoro/orbilla.dxf", "uscita.png", "--scarti"]),
    ("esporta", ["esporta", "lavoro", "uscita.json"]),
    ("pagina", ["pagina", "lavoro/orbilla.txt", "uscita.html"]),
    ("rapporto", ["rapporto", "lavoro", "uscita.pdf"]),
    ("stima", ["stima", "lavoro/curve.dxf", "uscita.coe"]),
    ("prepara", ["prepara", "lavoro/curve.dxf", "uscita.dxf"]),
]


@pytest.mark.parametrize("args", [r[1] for r in READERS], ids=[r[0] for r in READERS])
def test_every_reader_finishes_a_killed_commit_unless_a_run_holds_the_folder(companion_command, scratch, args):
    """What the reader then makes of the files (stand-ins here) is its
    own affair: the folder is the new run's before it reads a byte."""
    folder = os.path.join(scratch, "lavoro")
    place(folder, EARLIER)
    assert killed_commit(folder, 3) == -signal.SIGKILL
    during = tree(folder)
    with folder_lock(folder):
        subprocess.run(companion_command + args, cwd=scratch, capture_output=True, timeout=120)
        assert tree(folder) == during
    subprocess.run(companion_command + args, cwd=scratch, capture_output=True, timeout=120)
    assert tree(folder) == AFTER
