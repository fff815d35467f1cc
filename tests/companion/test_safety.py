"""The companion as safe as the program, attack by attack: two adatta into
one folder, a signal at each step, a full disk and a full standard output,
drawings in units from 1e-150 to 1e150 and beyond, an edited report, an
output that exists. Each case asserts the one line the user gets and the
state of the folder afterwards: either every new file in place, or the
folder as it was, with no hidden leftover.

Signals are sent at a step the test can see (the program adatta runs is a
script that says where it is), or at several moments of a real run; either
way what must hold does not depend on when the signal came, so that a
loaded machine changes nothing but which of the two ends is seen."""
import contextlib
import errno
import math
import os
import random
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

from capped import listing, refusal, tree
from ellipse_model import onellipse
from runs import HANG

PREFIX = "orbilla-dxf: errore: "
BUSY = "e' in uso: un altro 'orbilla-dxf adatta' o un orbilla vi sta scrivendo"
# The family the fixtures are drawn from: c, centre, rotation (clockwise).
C, CX, CY, DEG = 30.0, 120.0, 85.0, 25.0


def curves(unit=1.0, axes=(50.0, 70.0), n=(25, 30)):
    """Points of the family's ellipses for `axes`, in `unit`, with a little
    noise so that no residual is exactly 0: drawn at random (a fixed seed),
    since a smooth wave along a curve is a shape of its own, which the
    check of the curves may rightly find."""
    rng = random.Random(7)
    out = []
    for a, count in zip(axes, n):
        b = math.sqrt(a * a - C * C)
        pts = [onellipse(CX, CY, math.radians(DEG), a, b, 0.2 + 2 * math.pi * i / count) for i in range(count)]
        out.append([((x + rng.gauss(0, 0.005)) * unit, (y + rng.gauss(0, 0.005)) * unit) for x, y in pts])
    return out


def drawing(path, pts):
    """A classic drawing of one POLYLINE per curve, as orbilla reads it."""
    lines = ["  0", "SECTION", "  2", "ENTITIES"]
    for curve in pts:
        lines += ["  0", "POLYLINE", "  8", "0", " 66", "1"]
        for x, y in curve:
            lines += ["  0", "VERTEX", "  8", "0", " 10", repr(x), " 20", repr(y)]
        lines += ["  0", "SEQEND"]
    lines += ["  0", "ENDSEC", "  0", "EOF"]
    with open(path, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))


def command(companion_command, args, cwd, **how):
    return subprocess.run(companion_command + list(args), cwd=cwd, capture_output=True, text=True, timeout=HANG,
                          **how)


def state(folder):
    """Every entry of `folder`, hidden ones included, with its bytes (a
    folder as the sorted list of its names)."""
    if not os.path.exists(folder):
        return None
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        out[name] = sorted(os.listdir(path)) if os.path.isdir(path) else open(path, "rb").read()
    return out


def oneline(p):
    """The one line on standard error of a run that did not end with 0."""
    lines = p.stderr.split("\n")
    assert len(lines) == 2 and lines[1] == "", f"not one line: {p.stderr!r}"
    return lines[0]


@pytest.fixture
def work(scratch):
    """Two drawings of the family beside each other: two curves and one."""
    drawing(os.path.join(scratch, "rilievo.dxf"), curves())
    drawing(os.path.join(scratch, "altro.dxf"), curves(axes=(60.0,), n=(20,)))
    return scratch


def curvecount(folder, name="curve.dxf"):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read().count(b"\r\nPOLYLINE\r\n")


# ---- one adatta per folder --------------------------------------------------------

@pytest.mark.parametrize("round", range(3))
def test_two_adatta_started_together_give_the_files_of_one(companion_command, orbilla, work, round):
    runs = {"rilievo.dxf": None, "altro.dxf": None}
    barrier = threading.Barrier(len(runs))

    def start(name):
        barrier.wait()
        runs[name] = command(companion_command, ["adatta", name, "--cartella", "lavoro", "--programma", orbilla],
                             work)

    threads = [threading.Thread(target=start, args=(name,)) for name in runs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    winners = [name for name, p in runs.items() if p.returncode == 0]
    assert len(winners) == 1, {name: (p.returncode, p.stderr) for name, p in runs.items()}
    loser = runs[next(name for name in runs if name not in winners)]
    assert loser.returncode == 1 and loser.stdout == ""
    # Refused while the other ran, or after it, by the files it left.
    line = oneline(loser)
    assert BUSY in line or "non e' vuota" in line, line
    folder = os.path.join(work, "lavoro")
    # The files are the winner's alone: its curves, named by its summary.
    assert curvecount(folder) == (2 if winners[0] == "rilievo.dxf" else 1)
    assert not [n for n in os.listdir(folder) if n.startswith(".")]


def test_adatta_is_refused_at_once_where_orbilla_runs(companion_command, orbilla, work):
    folder = os.path.join(work, "lavoro")
    p = command(companion_command, ["adatta", "rilievo.dxf", "--cartella", "lavoro", "--programma", orbilla], work)
    assert p.returncode == 0, p.stderr
    before = state(folder)
    waiting = subprocess.Popen([orbilla], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        assert waiting.stdout.read(9) == b"Programma"
        p = command(companion_command, ["adatta", "altro.dxf", "--cartella", "lavoro", "--sovrascrivi",
                                        "--programma", orbilla], work)
    finally:
        waiting.communicate(b"\r\n")
    assert p.returncode == 1 and p.stdout == ""
    assert oneline(p) == (f"{PREFIX}la cartella 'lavoro' {BUSY}; attendere che finisca, o sceglierne un'altra "
                          "con --cartella")
    assert state(folder) == before


# ---- no input overwritten, through any link -----------------------------------------

# how the inputs are laid out (in the folder `work`, with lavoro/curve.dxf
# the user's own drawing), the command, the name refused
LINKED = [
    ("--cartella a link to the input's folder", [("symlink", "lavoro", "link")],
     ["adatta", "lavoro/curve.dxf", "--cartella", "link", "--sovrascrivi"], "link/curve.dxf"),
    ("a linked input", [("symlink", "lavoro/curve.dxf", "alias.dxf")],
     ["adatta", "alias.dxf", "--cartella", "lavoro", "--sovrascrivi"], "lavoro/curve.dxf"),
    ("a hard-linked input", [("link", "lavoro/curve.dxf", "copia.dxf")],
     ["adatta", "copia.dxf", "--cartella", "lavoro", "--sovrascrivi"], "lavoro/curve.dxf"),
    ("an input in a round's folder", [("symlink", "lavoro", "link"), ("copy", "rilievo.dxf", "lavoro/giro1/r.dxf")],
     ["adatta", "link/giro1/r.dxf", "--cartella", "lavoro", "--sovrascrivi", "--scarta"], "lavoro/giro1/r.dxf"),
    ("an input at a round input's name", [("copy", "rilievo.dxf", "lavoro/curve_giro2.dxf")],
     ["adatta", "lavoro/curve_giro2.dxf", "--cartella", "lavoro", "--sovrascrivi"], "lavoro/curve_giro2.dxf"),
    ("prepara through a linked folder", [("symlink", "lavoro", "link")],
     ["prepara", "lavoro/curve.dxf", "link/curve.dxf", "--sovrascrivi"], "link/curve.dxf"),
    ("stima onto a link to its input", [("symlink", "lavoro/curve.dxf", "alias.coe")],
     ["stima", "lavoro/curve.dxf", "alias.coe"], "alias.coe"),
]


def lay_out(work, steps):
    os.mkdir(os.path.join(work, "lavoro"))
    shutil.copy(os.path.join(work, "rilievo.dxf"), os.path.join(work, "lavoro", "curve.dxf"))
    for how, source, name in steps:
        if how == "copy":
            os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
            shutil.copy(os.path.join(work, source), os.path.join(work, name))
        elif how == "symlink":
            os.symlink(source, os.path.join(work, name))
        else:
            os.link(os.path.join(work, source), os.path.join(work, name))


@pytest.mark.parametrize("steps, args, named", [c[1:] for c in LINKED], ids=[c[0] for c in LINKED])
def test_an_input_reached_through_a_link_is_never_an_output(companion_command, orbilla, work, steps, args, named):
    """`adatta lavoro/curve.dxf --cartella link --sovrascrivi`, link being
    lavoro, replaced the user's drawing and said nothing."""
    lay_out(work, steps)
    before = tree(work)
    p = command(companion_command, args + (["--programma", orbilla] if args[0] == "adatta" else []), work)
    assert refusal(p) == f"'{named}' e' anche un file d'ingresso: scegliere un altro nome"
    assert tree(work) == before


# a run's file, the link to it given as the output, the command
LINKED_READERS = [
    ("mostra", "orbilla.dxf", "alias.dxf", ["mostra", "lavoro/orbilla.dxf", "alias.dxf"]),
    ("mostra onto the report", "orbilla.txt", "alias.png", ["mostra", "lavoro/orbilla.dxf", "alias.png"]),
    ("mostra --scarti", "orbilla.txt", "alias.png", ["mostra", "lavoro/orbilla.dxf", "alias.png", "--scarti"]),
    ("esporta", "orbilla.coe", "alias.json", ["esporta", "lavoro", "alias.json"]),
    ("pagina", "avvisi.txt", "alias.html", ["pagina", "lavoro", "alias.html"]),
    ("rapporto", "orbilla.txt", "alias.pdf", ["rapporto", "lavoro", "alias.pdf"]),
]


@pytest.mark.parametrize("target, alias, args", [c[1:] for c in LINKED_READERS], ids=[c[0] for c in LINKED_READERS])
def test_a_link_to_a_runs_file_is_no_output_of_what_reads_the_run(companion_command, work, finished, target, alias,
                                                                  args):
    os.symlink(os.path.join("lavoro", target), os.path.join(work, alias))
    before = tree(work)
    line = refusal(command(companion_command, args, work))
    assert line == f"'{alias}' e' anche un file d'ingresso: scegliere un altro nome"
    assert tree(work) == before


# ---- signals -------------------------------------------------------------------------

def sleeper(folder, marker):
    """A program in orbilla's place that says it started (its pid in
    `marker`) and then waits, as a long fit does."""
    path = os.path.join(folder, "lento")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\necho $$ > {marker}\nexec sleep {HANG}\n")
    os.chmod(path, 0o755)
    return path


def trapping(proc):
    """Waits until the companion's handlers are in place, as /proc tells by
    SIGHUP caught (Python catches SIGINT from its start, SIGHUP never):
    before that the interpreter is still starting, and a signal ends it as
    it would any program."""
    signum = signal.SIGHUP
    while proc.poll() is None:
        try:
            with open(f"/proc/{proc.pid}/status") as f:
                caught = int(next(line for line in f if line.startswith("SigCgt:")).split()[1], 16)
        except (OSError, StopIteration):
            caught = 0
        if caught >> (signum - 1) & 1:
            return
        time.sleep(0.01)


def started(pid):
    """When process `pid` started (clock ticks since boot), or None: with
    its pid, the one process of that pid whatever the system reuses."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[19])
    except OSError:
        return None


def waitfor(path, proc):
    """The program's pid and start, once it has written the marker."""
    while not os.path.exists(path) or not open(path).read().strip():
        assert proc.poll() is None, proc.communicate()
        time.sleep(0.02)
    pid = int(open(path).read())
    return pid, started(pid)


def gone(child):
    pid, start = child
    return started(pid) != start


@pytest.mark.parametrize("signum, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)],
                         ids=["SIGINT", "SIGTERM", "SIGHUP"])
@pytest.mark.parametrize("earlier", [False, True], ids=["new folder", "finished folder"])
def test_a_signal_during_the_fit_passes_on_and_leaves_the_folder_as_it_was(
        companion_command, orbilla, work, signum, status, earlier):
    folder = os.path.join(work, "lavoro")
    if earlier:
        p = command(companion_command, ["adatta", "rilievo.dxf", "--cartella", "lavoro", "--programma", orbilla],
                    work)
        assert p.returncode == 0, p.stderr
    before = state(folder)
    marker = os.path.join(work, "partito")
    slow = sleeper(work, marker)
    p = subprocess.Popen(companion_command + ["adatta", "altro.dxf", "--cartella", "lavoro", "--sovrascrivi",
                                              "--programma", slow], cwd=work, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    child = waitfor(marker, p)
    p.send_signal(signum)
    out, err = p.communicate(timeout=HANG)
    assert p.returncode == status, err
    assert err == f"orbilla-dxf: interrotto dal segnale {signal.Signals(signum).name}\n"
    # What was taken from the input was said before the fit and stays said; no file is said to be written.
    assert out.startswith("Curve prese: 1\n") and "Scritto" not in out, out
    assert gone(child), "the program adatta ran was left running"
    assert state(folder) == before, "the folder changed"
    # Nothing holds the folder: a new run works at once.
    p = command(companion_command, ["adatta", "rilievo.dxf", "--cartella", "lavoro", "--sovrascrivi",
                                    "--programma", orbilla], work)
    assert p.returncode == 0, p.stderr


@pytest.mark.parametrize("delay", [0.0, 0.3, 0.8, 1.5, 2.5, 4.0])
def test_a_signal_at_any_step_leaves_all_new_files_or_the_folder_as_it_was(companion_command, orbilla, work, delay):
    """SIGTERM after `delay` seconds of a real run, wherever it is then
    (starting, preparing, estimating, fitting, drawing, moving the files
    in): either the run ended first, or the folder is as it was."""
    folder = os.path.join(work, "lavoro")
    p = command(companion_command, ["adatta", "altro.dxf", "--cartella", "lavoro", "--programma", orbilla], work)
    assert p.returncode == 0, p.stderr
    before = state(folder)
    p = subprocess.Popen(companion_command + ["adatta", "rilievo.dxf", "--cartella", "lavoro", "--sovrascrivi",
                                              "--programma", orbilla], cwd=work, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    trapping(p)
    time.sleep(delay)
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=HANG)
    after = state(folder)
    complete = curvecount(folder) == 2 and {"rilievo.png", "rilievo_cad.dxf"} <= set(after)
    if p.returncode == 0:
        assert err == "" and complete
    else:
        assert p.returncode == 143 and err == "orbilla-dxf: interrotto dal segnale SIGTERM\n", err
        # A signal taken once the files have moved in still ends the run so.
        assert after == before or complete, "the folder holds a mix of two runs"
    assert not [n for n in after if n.startswith(".")], after


@pytest.mark.parametrize("args", [["prepara", "rilievo.dxf", "uscita.dxf"], ["stima", "rilievo.dxf", "uscita.coe"]],
                         ids=["prepara", "stima"])
@pytest.mark.parametrize("delay", [0.0, 0.2, 0.6, 1.2])
def test_sigint_to_a_subcommand_is_one_line_and_no_leftover(companion_command, work, args, delay):
    """Whenever SIGINT comes, the output is there whole (the command was
    done, or nearly) or not at all, and nothing else is left."""
    whole = command(companion_command, args, work)
    assert whole.returncode == 0, whole.stderr
    with open(os.path.join(work, args[2]), "rb") as f:
        reference = f.read()
    # prepara's record of where the points came from, written after its output.
    record = args[2] + ".provenienza.json"
    for name in (args[2], record):
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(work, name))
    p = subprocess.Popen(companion_command + args, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True)
    trapping(p)
    time.sleep(delay)
    p.send_signal(signal.SIGINT)
    out, err = p.communicate(timeout=HANG)
    if p.returncode != 0:
        assert p.returncode == 130 and err == "orbilla-dxf: interrotto dal segnale SIGINT\n", (p.returncode, err)
    left = sorted(os.listdir(work))
    assert left in (["altro.dxf", "rilievo.dxf"], sorted(["altro.dxf", "rilievo.dxf", args[2]]),
                    sorted(["altro.dxf", "rilievo.dxf", args[2], record])), left
    if args[2] in left:
        with open(os.path.join(work, args[2]), "rb") as f:
            assert f.read() == reference, "a part of the output"


# A library's object cut short by the signal while it was being built, whose
# clean-up fails when it is collected: by then the command has said its line.
HALF_BUILT = """
import signal, sys
from orbilla_dxf.commands import cli, mostra
from orbilla_dxf.core.signals import Interrupted

class HalfBuilt:
    def __del__(self):
        raise AttributeError("no attribute 'expr'")

held = []

def run(args):
    held.append(HalfBuilt())
    raise Interrupted(signal.SIGTERM)

mostra.run = run
status = cli.main(["mostra", "a.dxf", "b.png"])
held.clear()
sys.exit(status)
"""


def test_a_clean_up_cut_short_by_the_signal_adds_nothing_to_its_line(root, scratch):
    p = subprocess.run([sys.executable, "-c", HALF_BUILT], cwd=scratch, capture_output=True, text=True,
                       env={**os.environ, "PYTHONPATH": os.path.join(root, "companion")}, timeout=HANG)
    assert p.returncode == 143 and p.stderr == "orbilla-dxf: interrotto dal segnale SIGTERM\n", p.stderr


# A signal taken inside a library that prints of it and makes it another
# error (an extension whose import was cut short gives an ImportError), or
# that swallows it (a weak reference's callback) and goes on to the end.
TAKEN_BY_A_LIBRARY = """
import os, signal, sys
from orbilla_dxf.commands import cli, mostra

def signal_now():
    os.kill(os.getpid(), signal.SIGTERM)

def made_another_error(args):
    try:
        signal_now()
    except BaseException as e:
        sys.stderr.write("Error in generated code:\\n")
        raise ImportError("numpy.core.multiarray failed to import") from e

def swallowed(args):
    try:
        signal_now()
    except BaseException:
        sys.stderr.write("Exception ignored in: <function cb>\\n")

mostra.run = {"made another error": made_another_error, "swallowed": swallowed}[sys.argv[1]]
sys.exit(cli.main(["mostra", "a.dxf", "b.png"]))
"""


@pytest.mark.parametrize("case", ["made another error", "swallowed"])
def test_a_signal_a_library_takes_is_still_the_one_line(root, scratch, case):
    p = subprocess.run([sys.executable, "-c", TAKEN_BY_A_LIBRARY, case], cwd=scratch, capture_output=True,
                       text=True, env={**os.environ, "PYTHONPATH": os.path.join(root, "companion")}, timeout=HANG)
    assert p.returncode == 143 and p.stderr == "orbilla-dxf: interrotto dal segnale SIGTERM\n", p.stderr


# ---- full devices --------------------------------------------------------------------

# Every subcommand, with what it reads from a finished run ("lavoro").
FULL_OUTPUT = [
    ("prepara", ["prepara", "rilievo.dxf", "uscita.dxf"]),
    ("stima", ["stima", "rilievo.dxf", "uscita.coe"]),
    ("mostra png", ["mostra", "lavoro/orbilla.dxf", "uscita.png"]),
    ("mostra dxf", ["mostra", "lavoro/orbilla.dxf", "uscita.dxf"]),
    ("mostra --scarti", ["mostra", "lavoro/orbilla.dxf", "uscita.png", "--scarti"]),
    ("esporta json", ["esporta", "lavoro", "uscita.json"]),
    ("esporta csv", ["esporta", "lavoro", "uscita.csv"]),
    ("pagina", ["pagina", "lavoro", "uscita.html"]),
    ("rapporto", ["rapporto", "lavoro", "uscita.pdf"]),
    ("adatta", ["adatta", "rilievo.dxf", "--cartella", "nuova", "--programma", "{orbilla}"]),
]
# The end of a whole file of each kind whose bytes change from run to run
# (a drawing's creation date and ids, a page's ids of its pictures, a PDF's
# date).
ENDINGS = {".dxf": (b"\nEOF\r\n", b"\nEOF\n"), ".html": (b"</html>\n",), ".pdf": (b"\n%%EOF\n",)}


def written(folder, before):
    """What a command added to `folder` since `before` (state), the files of
    a new folder included, as name -> bytes."""
    out = {}
    for name, content in state(folder).items():
        if name in before:
            continue
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            out.update({f"{name}/{k}": v for k, v in state(path).items()})
        else:
            out[name] = content
    return out


def remove(folder, names):
    for name in names:
        os.remove(os.path.join(folder, name))
    for name in {n.split("/")[0] for n in names if "/" in n}:
        os.rmdir(os.path.join(folder, name))


@pytest.mark.parametrize("args", [c[1] for c in FULL_OUTPUT], ids=[c[0] for c in FULL_OUTPUT])
def test_a_full_standard_output_is_named(companion_command, orbilla, work, finished, args):
    """The files are written before the summary that cannot be: they must
    be there and whole, as a run with a standard output writes them."""
    args = [a.format(orbilla=orbilla) for a in args]
    before = state(work)
    p = command(companion_command, args, work)
    assert p.returncode == 0 and p.stdout, p.stderr
    reference = written(work, before)
    assert reference
    remove(work, reference)
    with open("/dev/full", "w") as full:
        p = subprocess.run(companion_command + args, cwd=work, stdout=full, stderr=subprocess.PIPE, text=True,
                           timeout=HANG)
    assert p.returncode == 1
    assert p.stderr.endswith(f"{PREFIX}impossibile scrivere sullo standard output: disco pieno (i file del comando "
                             "sono stati scritti)\n"), p.stderr
    got = written(work, before)
    assert got.keys() == reference.keys()
    for name, content in got.items():
        ending = ENDINGS.get(os.path.splitext(name)[1])
        if ending is None:
            assert content == reference[name], name
        else:
            assert content.endswith(ending), name


def test_orbilla_on_a_full_disk_gives_its_status_and_line(companion_command, orbilla, work):
    if os.geteuid() != 0:
        pytest.skip("not root: cannot mount")
    disk = os.path.join(work, "disco")
    os.mkdir(disk)
    # Room for the prepared drawing and the estimate, not for orbilla's drawing.
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=96k", "tmpfs", disk]).returncode != 0:
        pytest.skip("mount refused")
    try:
        p = command(companion_command, ["adatta", "rilievo.dxf", "--cartella", disk, "--sovrascrivi",
                                        "--programma", orbilla], work)
        assert p.returncode == errno.ENOSPC, p.stderr
        assert oneline(p).startswith(f"{PREFIX}orbilla si e' fermato: Errore 28: impossibile scrivere '")
        assert "disco pieno" in p.stderr
        assert os.listdir(disk) == []
    finally:
        subprocess.run(["umount", disk], check=True)


# ---- any unit --------------------------------------------------------------------------

def coefficients(path):
    with open(path) as f:
        lines = f.read().split("\n")
    return [float(v) for v in lines[2:2 + int(lines[1])]]


@pytest.mark.parametrize("unit", [1e-300, 1e-200, 1e-150, 1e-12, 1e-6, 1e6, 1e12, 1e150, 1e200, 1e300],
                         ids=lambda u: f"{u:g}")
def test_an_estimate_in_any_unit_is_the_one_at_size_1(companion_command, scratch, unit):
    """The coefficient file holds the estimate as at size 1, scaled: with
    fixed decimals a drawing in units of 1e-12 got zeros, and from 1e-153
    down and 1e153 up the curves' own variances vanished or overflowed."""
    drawing(os.path.join(scratch, "uno.dxf"), curves())
    drawing(os.path.join(scratch, "scala.dxf"), curves(unit))
    for name in ("uno", "scala"):
        p = command(companion_command, ["stima", f"{name}.dxf", f"{name}.coe"], scratch)
        assert p.returncode == 0, p.stderr
    at1, scaled = coefficients(os.path.join(scratch, "uno.coe")), coefficients(os.path.join(scratch, "scala.coe"))
    # Lengths scale, the rotation (the fourth value) does not.
    for k, (v, w) in enumerate(zip(at1, scaled)):
        assert w == pytest.approx(v if k == 3 else v * unit, rel=1e-9, abs=1e-9 if k == 3 else 0), (k, v, w)


@pytest.mark.parametrize("unit", [1e-300, 1e-150, 1e-12, 1e12, 1e90, 1e300], ids=lambda u: f"{u:g}")
def test_adatta_in_any_unit_trusts_its_own_report(companion_command, orbilla, scratch, unit):
    """A whole run in a tiny or a huge unit: the report's values print more
    digits than a double holds, and the check of the report must allow for
    the double's own rounding, not only for the printed decimals; the
    estimate works in the drawing's own scale at every size orbilla reads."""
    drawing(os.path.join(scratch, "scala.dxf"), curves(unit))
    p = command(companion_command, ["adatta", "scala.dxf", "--programma", orbilla], scratch)
    assert p.returncode == 0, p.stderr
    assert os.path.exists(os.path.join(scratch, "scala", "orbilla.txt"))


def test_a_refusal_inside_adatta_names_the_file_where_it_was_to_be(companion_command, orbilla, scratch):
    """A program that runs orbilla and then leaves a drawing no reader
    takes: the refusal names the results' folder, not the hidden one it was
    made in, which is gone by then, and the folder is not left behind."""
    drawing(os.path.join(scratch, "scala.dxf"), curves())
    program = os.path.join(scratch, "finto")
    with open(program, "w") as f:
        f.write(f"#!/bin/sh\n'{orbilla}' && printf 'rotto\\r\\n' > orbilla.dxf\n")
    os.chmod(program, 0o755)
    p = command(companion_command, ["adatta", "scala.dxf", "--programma", program], scratch)
    assert p.returncode == 1 and "'scala/orbilla.dxf' non e' un disegno DXF leggibile" in oneline(p), p.stderr
    assert ".orbilla-dxf-" not in p.stderr
    assert sorted(os.listdir(scratch)) == ["finto", "scala.dxf"]


# ---- outputs that exist, reports that lie ------------------------------------------------

def test_prepara_keeps_an_existing_output_unless_told(companion_command, work):
    """`prepara a.dxf b.dxf` with the output forgotten: b.dxf is the user's."""
    before = state(work)
    p = command(companion_command, ["prepara", "rilievo.dxf", "altro.dxf"], work)
    assert p.returncode == 1 and p.stdout == ""
    assert oneline(p) == (f"{PREFIX}'altro.dxf' esiste gia': sceglierne un altro nome o permettere di "
                          "sovrascriverlo con --sovrascrivi")
    assert state(work) == before
    p = command(companion_command, ["prepara", "rilievo.dxf", "altro.dxf", "--sovrascrivi"], work)
    assert p.returncode == 0, p.stderr
    assert curvecount(work, "altro.dxf") == 2


def test_a_refused_overwrite_leaves_a_finished_folder_as_it_was(companion_command, orbilla, work):
    p = command(companion_command, ["adatta", "rilievo.dxf", "--cartella", "lavoro", "--programma", orbilla], work)
    assert p.returncode == 0, p.stderr
    before = state(os.path.join(work, "lavoro"))
    # Thinned to 3 points a curve: prepared, then refused by the estimate.
    p = command(companion_command, ["adatta", "rilievo.dxf", "--cartella", "lavoro", "--sovrascrivi", "--dirada",
                                    "10", "--programma", orbilla], work)
    assert p.returncode == 1 and "almeno 5 punti" in oneline(p), p.stderr
    assert state(os.path.join(work, "lavoro")) == before


@pytest.fixture
def finished(companion_command, orbilla, work):
    p = command(companion_command, ["adatta", "rilievo.dxf", "--cartella", "lavoro", "--programma", orbilla], work)
    assert p.returncode == 0, p.stderr
    return os.path.join(work, "lavoro")


# what is edited, the text, its replacement, the line named
REPORT_EDITS = [
    ("focal distance", "Distanza fuoco centro ", lambda v: v + 5, "il semiasse minore della curva 1"),
    ("RMS", "Scarto quadratico medio ", lambda v: v + 0.01, "lo scarto quadratico medio e'"),
]


def edit(path, label, change):
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    # The last such line: the progress blocks before the final values
    # begin with the same words.
    i = max(i for i, line in enumerate(lines) if line.startswith(label))
    value = float(lines[i][len(label):])
    lines[i] = label + f"{change(value):.9f}".rjust(len(lines[i]) - len(label))
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode("latin-1"))


# What reads a finished run's report and drawing: esporta the report alone.
READERS = [
    ("esporta", ["esporta", "lavoro", "uscita.json"]),
    ("mostra --scarti", ["mostra", "lavoro/orbilla.dxf", "uscita.png", "--scarti"]),
    ("mostra", ["mostra", "lavoro/orbilla.dxf", "uscita.png"]),
    ("pagina", ["pagina", "lavoro", "uscita.html"]),
    ("rapporto", ["rapporto", "lavoro", "uscita.pdf"]),
]


@pytest.mark.parametrize("label, change, fragment", [e[1:] for e in REPORT_EDITS], ids=[e[0] for e in REPORT_EDITS])
@pytest.mark.parametrize("args", [r[1] for r in READERS], ids=[r[0] for r in READERS])
def test_an_edited_report_is_refused_by_what_reads_it(companion_command, work, finished, label, change,
                                                      fragment, args):
    edit(os.path.join(finished, "orbilla.txt"), label, change)
    p = command(companion_command, args, work)
    line = refusal(p)
    assert line.startswith("'lavoro/orbilla.txt', riga ") and fragment in line, line
    assert not os.path.exists(os.path.join(work, args[2]))


def drawing_pairs(path):
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    return [[lines[i].strip(), lines[i + 1]] for i in range(0, len(lines) - 1, 2)]


def edit_drawing(path, change):
    """orbilla's drawing at `path` rewritten with `change`, which takes and
    gives its entities, each a list of [group code, value] pairs."""
    pairs = drawing_pairs(path)
    starts = [i for i, (code, _) in enumerate(pairs) if code == "0"] + [len(pairs)]
    entities = change([pairs[first:end] for first, end in zip(starts, starts[1:])])
    with open(path, "wb") as f:
        f.write("".join(f"{code.rjust(3)}\r\n{value}\r\n" for e in entities for code, value in e).encode("latin-1"))


def value_of(entity, code):
    return next(v for c, v in entity if c == code)


def first_point(change):
    def edit(entities):
        i = next(i for i, e in enumerate(entities) if value_of(e, "0") == "POINT")
        return entities[:i] + [change(entities[i])] + entities[i + 1:]
    return edit


def moved(entity, dx):
    return [[c, f"{float(v) + dx:.11f}" if c in ("10", "11") else v] for c, v in entity]


def another_class(entity):
    layer = value_of(entity, "8")
    return [[c, ("Scarto" if layer != "Scarto" else "Minore_scarto") if c == "8" else v] for c, v in entity]


def ellipse_moved(entities):
    return [moved(e, 0.001) if value_of(e, "0") == "LINE" and value_of(e, "8") == "elisse" else e for e in entities]


# what is done to lavoro/orbilla.dxf, the fragment of the refusal
DRAWING_EDITS = [
    ("another run's drawing", "other run", "ha 20 punti, il rapporto 55"),
    ("a point moved", first_point(lambda e: moved(e, 0.001)), "il punto 1 della curva 1 e' ("),
    ("a point in another class", first_point(another_class), "il punto 1 della curva 1 e' sul layer "),
    ("an ellipse of other values", ellipse_moved, "l'ellisse della curva 1 non e' quella dei valori finali"),
]


@pytest.mark.parametrize("change, fragment", [e[1:] for e in DRAWING_EDITS], ids=[e[0] for e in DRAWING_EDITS])
@pytest.mark.parametrize("args", [r[1] for r in READERS[1:]], ids=[r[0] for r in READERS[1:]])
def test_a_drawing_of_another_run_is_refused_by_what_reads_it(companion_command, orbilla, work, finished, change,
                                                              fragment, args):
    """orbilla.dxf shown with the report beside it must be of its run."""
    drawing = os.path.join(finished, "orbilla.dxf")
    if change == "other run":
        p = command(companion_command, ["adatta", "altro.dxf", "--cartella", "altra", "--programma", orbilla], work)
        assert p.returncode == 0, p.stderr
        os.replace(os.path.join(work, "altra", "orbilla.dxf"), drawing)
    else:
        edit_drawing(drawing, change)
    p = command(companion_command, args, work)
    line = refusal(p)
    assert line.startswith("'lavoro/orbilla.dxf': ") and fragment in line, line
    assert line.endswith("il disegno non e' della corsa del rapporto 'lavoro/orbilla.txt' (e' di un'altra corsa "
                         "o e' stato modificato), e non viene usato"), line
    assert not os.path.exists(os.path.join(work, args[2]))


def test_the_drawing_as_rewritten_is_still_the_runs(companion_command, work, finished):
    """The rewriting of the edits above alone changes nothing the check sees."""
    edit_drawing(os.path.join(finished, "orbilla.dxf"), lambda entities: entities)
    p = command(companion_command, ["mostra", "lavoro/orbilla.dxf", "uscita.png"], work)
    assert p.returncode == 0, p.stderr


def test_the_report_of_a_failed_run_says_so(companion_command, orbilla, scratch):
    """A drawing of LWPOLYLINEs only: orbilla stops with 207 after the report's header."""
    with open(os.path.join(scratch, "lw.dxf"), "w", newline="") as f:
        f.write("  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLWPOLYLINE\r\n 90\r\n1\r\n 10\r\n1\r\n 20\r\n2\r\n"
                "  0\r\nENDSEC\r\n  0\r\nEOF\r\n")
    p = subprocess.run([orbilla], cwd=scratch, input=b"lw.dxf\r\n\r\n", capture_output=True, timeout=HANG)
    assert p.returncode == 207
    p = command(companion_command, ["esporta", ".", "uscita.json"], scratch)
    assert refusal(p) == ("'./orbilla.txt' e' il rapporto di una corsa che non e' arrivata ai valori di partenza "
                          "(orbilla si e' fermato con un errore, o il file e' tronco)")
    assert not os.path.exists(os.path.join(scratch, "uscita.json"))


def test_no_numpy_warning_reaches_the_user(companion_command, scratch):
    with open(os.path.join(scratch, "uguali.dat"), "w", newline="") as f:
        f.write("20\r\n" + "3.5 4.5\r\n" * 20)
    p = command(companion_command, ["stima", "uguali.dat", "uguali.coe"], scratch)
    assert p.returncode == 1 and "Warning" not in p.stderr
    oneline(p)
    assert listing(scratch) == {"uguali.dat": b"20\r\n" + b"3.5 4.5\r\n" * 20}


def test_no_library_log_reaches_the_user(companion_command, scratch):
    """A TEXT whose style names a font matplotlib has not: it draws the
    text in its own font and logs "findfont: ..." for it, which Python
    printed on standard error beside the summary."""
    import ezdxf
    doc = ezdxf.new("R2000")
    doc.styles.add("Nota", font="Txt")
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (10, 0), (10, 5)])
    msp.add_text("curva 1", dxfattribs={"style": "Nota", "height": 1.0, "insert": (2, 2)})
    doc.saveas(os.path.join(scratch, "testo.dxf"))
    p = command(companion_command, ["mostra", "testo.dxf", "testo.png"], scratch)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    assert p.stdout == "testo.png: 1 LWPOLYLINE su 0, 1 TEXT su 0\n"
