"""`cmake --install` puts orbilla and its companion orbilla-dxf into
PREFIX/bin, the companion's modules into PREFIX/share/orbilla, the manual
pages into PREFIX/share/man/man1 and the examples into
PREFIX/share/doc/orbilla/examples; the installed program runs an example
when found through PATH alone, and so does the companion on its drawing.

The install goes to a temporary prefix, not to the default one, so the
test leaves the machine as it was; the default prefix of the build must be
/usr/local, whose bin folder is on the PATH of a Debian system.

Usage: test_install.py ORBILLA REPO_ROOT (ORBILLA in its build folder)"""
import os
import re
import subprocess
import sys

from pyharness import OUTPUTS, answerfile, check, examplefolder, finish, run, scratch

INSTALLED = ["share/orbilla/orbilla_dxf/comando.py", "share/man/man1/orbilla.1.gz",
             "share/man/man1/orbilla-dxf.1.gz", "share/doc/orbilla/examples/unacurva.dat"]


def main():
    binary, root = sys.argv[1], sys.argv[2]
    build = os.path.dirname(os.path.abspath(binary))
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        m = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", f.read(), re.M)
    check(m is not None and m.group(1) == "/usr/local", f"default install prefix {m and m.group(1)}")

    with scratch() as top:
        prefix = os.path.join(top, "prefix")
        p = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True,
                           timeout=120)
        installed = os.path.join(prefix, "bin", "orbilla")
        check(p.returncode == 0, f"cmake --install: {p.stdout}{p.stderr}")
        check(os.path.isfile(installed) and os.access(installed, os.X_OK), f"{installed} is an executable file")

        folder = examplefolder(root, top)
        env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + "/usr/bin:/bin")
        r = run(["orbilla"], folder, answerfile(root, "unacurva.risposte"), env=env)
        check(r.rc == 0, f"installed orbilla, found on PATH: exit status {r.rc}")
        check(set(r.files) == set(OUTPUTS), "the installed program wrote its three files")

        for name in INSTALLED:
            check(os.path.isfile(os.path.join(prefix, name)), f"{name} installed")
        helper = os.path.join(prefix, "bin", "orbilla-dxf")
        check(os.path.isfile(helper) and os.access(helper, os.X_OK), f"{helper} is an executable file")
        p = subprocess.run(["orbilla-dxf", "mostra", "orbilla.dxf", "completo.dxf"], cwd=folder, env=env,
                           capture_output=True, text=True, timeout=120)
        check(p.returncode == 0 and os.path.isfile(os.path.join(folder, "completo.dxf")),
              f"installed orbilla-dxf, found on PATH: {p.stdout}{p.stderr}")
        check(not any("__pycache__" in d for d, _, _ in os.walk(prefix)), "bytecode written into the prefix")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
