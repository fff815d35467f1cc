"""orbilla and orbilla-dxf run in a folder, as every group of script tests
runs them: the files placed, the answers piped, the outputs read back.

Not a test itself (no test_ prefix). ctest puts tests/ and tests/reference
on PYTHONPATH (tests/CMakeLists.txt)."""
import contextlib
import os
import shutil
import subprocess
import tempfile

OUTPUTS = ("orbilla.txt", "orbilla.coe", "orbilla.dxf")
FATAL = b"ERRORE NON RECUPERABILE. TERMINO IL PROGRAMMA.\r\nPer uscire dal programma premere RETURN\r\n"
FOLDER = object()  # in a file table: a folder of that name, not a file
# Seconds after which a run that has not ended counts as blocked for good:
# far beyond what any run takes on a machine loaded several times over.
HANG = 1200


def place(folder, files):
    """Writes `files` (name -> bytes, text written as it is with no line-end
    translation, or FOLDER) into `folder`."""
    for name, content in files.items():
        path = os.path.join(folder, name)
        if content is FOLDER:
            os.mkdir(path)
        elif isinstance(content, str):
            with open(path, "w", newline="") as f:
                f.write(content)
        else:
            with open(path, "wb") as f:
                f.write(content)


@contextlib.contextmanager
def tempfolder(files=None):
    """A fresh temporary folder holding `files` (as place writes them),
    removed afterwards."""
    with tempfile.TemporaryDirectory() as folder:
        place(folder, files or {})
        yield folder


def readback(folder, names=OUTPUTS):
    """The content of each of `names` that is a file in `folder`."""
    out = {}
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


class Run:
    """What a run left: exit status, console and standard error bytes (None
    where they went elsewhere) and the files read back."""

    def __init__(self, rc, out, err, files):
        self.rc, self.out, self.err, self.files = rc, out, err, files

    @property
    def errtext(self):
        return self.err.decode("latin-1")


def stdinbytes(answers):
    """Answers as bytes: given as bytes, as text, or as a list of lines that
    each get an LF."""
    if isinstance(answers, list):
        answers = "".join(a + "\n" for a in answers)
    return answers.encode("latin-1") if isinstance(answers, str) else answers


def run(command, folder, answers, timeout=HANG, read=OUTPUTS, **how):
    """Runs `command` (orbilla's path, or an argument list) in `folder` with
    `answers` (see stdinbytes) on standard input, capturing what `how` does
    not send elsewhere (stdout=, stderr=, preexec_fn= as for subprocess);
    reads back the files named in `read`. A run that takes longer than
    `timeout` seconds raises subprocess.TimeoutExpired: a guard against a
    run that blocks for good, never a measure of speed."""
    argv = [command] if isinstance(command, str) else list(command)
    how.setdefault("stdout", subprocess.PIPE)
    how.setdefault("stderr", subprocess.PIPE)
    p = subprocess.run(argv, cwd=folder, input=stdinbytes(answers), timeout=timeout, **how)
    return Run(p.returncode, p.stdout, p.stderr, readback(folder, read))


# The number of the read system call, by machine.
READ_SYSCALL = {"x86_64": 0, "aarch64": 63}


def readingconsole(pid):
    """True while process `pid` is blocked reading its standard input: its
    main thread asleep in read(0, ...), as /proc tells. Where /proc does not
    show the call, asleep at all (the programs tested here sleep only when
    they wait for the console)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    if state != "S":
        return False
    number = READ_SYSCALL.get(os.uname().machine)
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()
    except OSError:
        return True
    return number is None or call[:2] == [str(number), "0x0"]


def examplefolder(root, top):
    """Copies the regular files of examples/ into top/examples and makes
    top/run beside it, the folder the answer files expect to run in."""
    src = os.path.join(root, "examples")
    dst = os.path.join(top, "examples")
    os.mkdir(dst)
    for name in os.listdir(src):
        path = os.path.join(src, name)
        if os.path.isfile(path) and not os.path.islink(path):
            shutil.copy(path, dst)
    folder = os.path.join(top, "run")
    os.mkdir(folder)
    return folder


def answerfile(root, name):
    """The bytes of the shipped answer file `name`, as they are piped."""
    with open(os.path.join(root, "examples", name), "rb") as f:
        return f.read()


def runexample(binary, root, top, answers, timeout=HANG):
    """Runs orbilla in a fresh copy of the examples under `top` with the
    shipped answer file `answers` (or the answers themselves, as a list of
    lines); returns the run folder and the Run."""
    folder = examplefolder(root, top)
    keys = answerfile(root, answers) if isinstance(answers, str) else answers
    return folder, run(binary, folder, keys, timeout=timeout)


def companion(root, args, cwd, timeout=HANG, command=None):
    """Runs orbilla-dxf (the source tree's, or `command`) with `args` in
    `cwd`; returns the completed process, text output."""
    command = command or [os.path.join(os.path.abspath(root), "companion", "orbilla-dxf")]
    return subprocess.run(command + list(args), cwd=cwd, capture_output=True, text=True, timeout=timeout)
