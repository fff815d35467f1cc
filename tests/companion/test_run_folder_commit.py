"""adatta's commit, attack by attack: an overwrite over an earlier run with
rounds, a target of the wrong kind, a SIGKILL at every move of a real
commit. Each case asserts the one line said and the folder afterwards:
this run's files alone beside what the user put there, or the folder as it
was, never a mix."""
import os
import shutil
import signal
import subprocess

import pytest

from capped import refusal, tree
from kill_at_move import run_killed
from runs import HANG


def command(companion_command, args, cwd):
    return subprocess.run(companion_command + list(args), cwd=cwd, capture_output=True, text=True, timeout=HANG)


@pytest.fixture(scope="module")
def rounds_run(companion_command, orbilla, root, tmp_path_factory):
    """A folder `lavoro` as `adatta sviste.dxf --scarta` leaves it (giro1/,
    curve_giro2.dxf, stima_giro2.coe, scartati.csv), beside the drawing."""
    work = str(tmp_path_factory.mktemp("giri"))
    shutil.copy(os.path.join(root, "examples", "sviste.dxf"), work)
    p = command(companion_command, ["adatta", "sviste.dxf", "--cartella", "lavoro", "--scarta", "--programma",
                                    orbilla], work)
    assert p.returncode == 0, p.stderr
    assert {"giro1", "curve_giro2.dxf", "stima_giro2.coe", "scartati.csv"} <= set(os.listdir(f"{work}/lavoro"))
    return work


@pytest.fixture(scope="module")
def fresh_run(companion_command, orbilla, rounds_run):
    """What `adatta sviste.dxf` writes into an empty folder."""
    p = command(companion_command, ["adatta", "sviste.dxf", "--cartella", "nuova", "--programma", orbilla],
                rounds_run)
    assert p.returncode == 0, p.stderr
    return tree(os.path.join(rounds_run, "nuova"))


def copy_earlier(rounds_run, work):
    """Into `work`, the drawing and a copy of the folder of the --scarta
    run, with a note of the user's and a file of another drawing's run.
    The drawing keeps its date, which the results name."""
    shutil.copy2(os.path.join(rounds_run, "sviste.dxf"), work)
    shutil.copytree(os.path.join(rounds_run, "lavoro"), os.path.join(work, "lavoro"))
    for name in ("nota.txt", "altro.png"):
        with open(os.path.join(work, "lavoro", name), "wb") as f:
            f.write(b"dell'utente")
    return work


@pytest.fixture
def earlier(rounds_run, scratch):
    return copy_earlier(rounds_run, scratch)


# Written anew at each run (identifiers drawn at random, a date).
UNREPEATABLE = ("sviste.html", "sviste_cad.dxf", "sviste_con_ellissi.dxf", "rapporto.pdf")


def is_run(folder_tree, fresh):
    """Whether a folder's tree is the fresh run's with the user's two files beside."""
    mine = {"nota.txt": b"dell'utente", "altro.png": b"dell'utente"}
    if folder_tree.keys() != fresh.keys() | mine.keys():
        return False
    return all(folder_tree[n] == c for n, c in {**fresh, **mine}.items() if n not in UNREPEATABLE)


def test_an_overwrite_leaves_nothing_of_an_earlier_runs_rounds(companion_command, orbilla, earlier, fresh_run):
    """Over an earlier --scarta run, --sovrascrivi kept giro1/, the round's
    input and estimate and an 8-row scartati.csv, whose points mostra then
    marked as left out of this fit."""
    p = command(companion_command, ["adatta", "sviste.dxf", "--cartella", "lavoro", "--sovrascrivi", "--programma",
                                    orbilla], earlier)
    assert p.returncode == 0, p.stderr
    after = tree(os.path.join(earlier, "lavoro"))
    assert is_run(after, fresh_run), sorted(after)


def test_an_overwrite_leaves_nothing_of_an_earlier_polish_round(companion_command, orbilla, earlier, fresh_run):
    """A run not at an optimum leaves its first run in prima_corsa/ and the
    polished values in rifinita.coe; a later run that needs no polish must
    not keep them beside its own results."""
    assert not {"prima_corsa", "rifinita.coe"} & {n.split("/")[0] for n in fresh_run}, sorted(fresh_run)
    lavoro = os.path.join(earlier, "lavoro")
    shutil.copytree(os.path.join(lavoro, "giro1"), os.path.join(lavoro, "prima_corsa"))
    shutil.copy(os.path.join(lavoro, "stima_giro2.coe"), os.path.join(lavoro, "rifinita.coe"))
    p = command(companion_command, ["adatta", "sviste.dxf", "--cartella", "lavoro", "--sovrascrivi", "--programma",
                                    orbilla], earlier)
    assert p.returncode == 0, p.stderr
    after = tree(lavoro)
    assert is_run(after, fresh_run), sorted(after)


@pytest.mark.parametrize("name, make, line", [
    ("sviste.png", os.mkdir, "e' una cartella, e adatta vi mette un file dei risultati"),
    ("giro1", None, "non e' una cartella, e adatta vi mette la sottocartella di un giro")],
    ids=["folder at a result's name", "file at a round's folder name"])
def test_a_target_of_the_wrong_kind_is_refused_with_the_folder_as_it_was(companion_command, orbilla, earlier, name,
                                                                         make, line):
    """The first is seen before the fit, the second only once the rounds
    are known: either way before the first move."""
    path = os.path.join(earlier, "lavoro", name)
    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    if make is None:
        with open(path, "wb") as f:
            f.write(b"dell'utente")
    else:
        make(path)
    before = tree(earlier)
    p = command(companion_command, ["adatta", "sviste.dxf", "--cartella", "lavoro", "--sovrascrivi", "--scarta",
                                    "--programma", orbilla], earlier)
    assert refusal(p) == f"'lavoro/{name}' {line}: spostarlo o scegliere un'altra cartella con --cartella"
    assert tree(earlier) == before


# The moves of that commit: every entry of the earlier run that this one
# replaces or removes goes aside (the user's two stay), then each new one
# comes in; -1 is a kill while the new files are made, 0 once the journal
# is on disk.
def commit_moves(earlier_names, fresh):
    return len(earlier_names - {"nota.txt", "altro.png"}) + len(fresh)


KILL_BODY = """
from orbilla_dxf.commands import cli
sys.exit(cli.main({args!r}))
"""


@pytest.fixture(scope="module")
def killed_runs(companion_command, orbilla, rounds_run, fresh_run, tmp_path_factory):
    """For each stop, the earlier folder and the folder after the kill and
    the next adatta (a reader's part is the same function, whose every
    stop test_folder_safety takes). Run six at a time."""
    from concurrent.futures import ThreadPoolExecutor
    moves = commit_moves(set(os.listdir(os.path.join(rounds_run, "lavoro"))), fresh_run)

    def one(stop, work):
        copy_earlier(rounds_run, work)
        before = tree(os.path.join(work, "lavoro"))
        args = ["adatta", "sviste.dxf", "--cartella", "lavoro", "--sovrascrivi", "--programma", orbilla]
        killed = run_killed(stop, KILL_BODY.format(args=args), work, timeout=HANG)
        assert killed.returncode == (-signal.SIGKILL if stop <= moves else 0), killed.stderr
        # Refused after it has set the folder right, as the folder is not empty.
        p = command(companion_command, ["adatta", "sviste.dxf", "--cartella", "lavoro", "--programma", orbilla],
                    work)
        assert "non e' vuota" in refusal(p)
        return before, tree(os.path.join(work, "lavoro"))

    stops = range(-1, moves + 2)
    # Made here, not in the threads, which would race for the same names.
    works = [str(tmp_path_factory.mktemp(f"ucciso{stop + 1}")) for stop in stops]
    with ThreadPoolExecutor(6) as pool:
        return dict(zip(stops, pool.map(one, stops, works))), moves


def test_a_commit_killed_at_any_move_is_finished_whole(killed_runs, fresh_run):
    """Killed at every move of a real commit, the folder is the new run's
    once opened again, or, killed before the journal, the old one: never a
    mix (without the journal, 40 kills in 40 left one). The last stop is
    never reached: the count of moves is the commit's."""
    outcomes, moves = killed_runs
    for stop, (before, after) in outcomes.items():
        if stop == -1:
            assert after == before, "a staging that never committed changed the folder"
        else:
            assert is_run(after, fresh_run), (stop, sorted(after))
    assert set(outcomes) == set(range(-1, moves + 2))
