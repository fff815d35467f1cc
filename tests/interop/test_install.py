"""`cmake --install` puts orbilla and its companion orbilla-dxf into
PREFIX/bin, the companion's modules into PREFIX/share/orbilla, the manual
pages into PREFIX/share/man/man1 and the examples into
PREFIX/share/doc/orbilla/examples; the installed program runs an example
when found through PATH alone, and so does the companion on its drawing.

The install goes to a temporary prefix, not to the default one, so the
test leaves the machine as it was; the default prefix of the build must be
/usr/local, whose bin folder is on the PATH of a Debian system. The program
under test (--orbilla) must sit in its build folder."""
import os
import re
import subprocess
from types import SimpleNamespace

import pytest

from runs import OUTPUTS, answerfile, examplefolder, run

INSTALLED = ["share/orbilla/orbilla_dxf/commands/cli.py", "share/man/man1/orbilla.1.gz",
             "share/man/man1/orbilla-dxf.1.gz", "share/doc/orbilla/examples/unacurva.dat"]


@pytest.fixture(scope="module")
def build(orbilla):
    return os.path.dirname(orbilla)


@pytest.fixture(scope="module")
def installed(build, root, tmp_path_factory):
    """The install into a fresh prefix, and a run of the installed program
    and companion found through PATH alone."""
    top = str(tmp_path_factory.mktemp("install"))
    prefix = os.path.join(top, "prefix")
    install = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True,
                             timeout=120)
    folder = examplefolder(root, top)
    env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + "/usr/bin:/bin")
    program = run(["orbilla"], folder, answerfile(root, "unacurva.risposte"), env=env)
    helper = subprocess.run(["orbilla-dxf", "mostra", "orbilla.dxf", "completo.dxf"], cwd=folder, env=env,
                            capture_output=True, text=True, timeout=120)
    return SimpleNamespace(prefix=prefix, folder=folder, install=install, program=program, helper=helper)


def test_default_install_prefix_is_usr_local(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        m = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", f.read(), re.M)
    assert m is not None and m.group(1) == "/usr/local", m and m.group(1)


def test_install_succeeds(installed):
    assert installed.install.returncode == 0, installed.install.stdout + installed.install.stderr


@pytest.mark.parametrize("name", ["bin/orbilla", "bin/orbilla-dxf"])
def test_commands_installed_executable(installed, name):
    path = os.path.join(installed.prefix, name)
    assert os.path.isfile(path) and os.access(path, os.X_OK)


@pytest.mark.parametrize("name", INSTALLED)
def test_file_installed(installed, name):
    assert os.path.isfile(os.path.join(installed.prefix, name))


def test_installed_program_found_on_path_runs_the_example(installed):
    assert installed.program.rc == 0, installed.program.errtext


def test_installed_program_writes_its_three_files(installed):
    assert set(installed.program.files) == set(OUTPUTS)


def test_installed_companion_found_on_path_completes_the_drawing(installed):
    p = installed.helper
    assert p.returncode == 0 and os.path.isfile(os.path.join(installed.folder, "completo.dxf")), p.stdout + p.stderr


def test_no_bytecode_written_into_the_prefix(installed):
    assert not any("__pycache__" in d for d, _, _ in os.walk(installed.prefix))
