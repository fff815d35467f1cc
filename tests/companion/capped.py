"""orbilla-dxf run as the fault tests run it: in a folder of its own, with
its address space capped (a run that builds a huge list of points fails
there with a MemoryError instead of taking the machine's memory) and a
time-out (a run that never ends fails the test); and the one-line refusal
every failure must be.

Not a test itself (no test_ prefix): the test_*.py files import it."""
import os
import resource
import subprocess

MEMORY = 1 << 30      # bytes of address space: far more than any case here needs
TIMEOUT = 600         # seconds: a guard against a run that never ends
PREFIX = "orbilla-dxf: errore: "


def cap():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))


def capped(command, args, cwd, env=None, timeout=TIMEOUT):
    """Runs `command` (an argument list) with `args` in `cwd`; standard
    output and error as text."""
    return subprocess.run(list(command) + list(args), cwd=cwd, capture_output=True, text=True, errors="replace",
                          timeout=timeout, preexec_fn=cap, env=env)


def refusal(p):
    """The message of a refusal, after asserting that it is one: exit
    status 1, nothing on standard output (but what adatta took from its
    inputs, which it says at once, and no file said to be written) and
    exactly one line on standard error, the companion's own."""
    assert p.returncode == 1, f"exit status {p.returncode}, standard error {p.stderr!r}"
    assert p.stdout == "" or (p.stdout.startswith("Curve prese: ") and "Scritto " not in p.stdout), \
        f"standard output of a refusal: {p.stdout!r}"
    lines = p.stderr.split("\n")
    assert len(lines) == 2 and lines[1] == "" and lines[0].startswith(PREFIX), \
        f"not one line {PREFIX!r}...: {p.stderr!r}"
    return lines[0][len(PREFIX):]


def listing(folder):
    """The names in `folder` with their contents: what a refusal must leave as it was."""
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            out[name] = f.read()
    return out


def tree(folder):
    """Every entry under `folder`, hidden ones included: a file as its
    bytes, a link as ("link", target), a folder as the tree of its own."""
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            out[name] = ("link", os.readlink(path))
        elif os.path.isdir(path):
            out[name] = tree(path)
        else:
            with open(path, "rb") as f:
                out[name] = f.read()
    return out
