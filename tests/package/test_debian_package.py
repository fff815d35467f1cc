"""The Debian package: cpack -G DEB builds it from the build folder,
lintian finds no error in it, it declares what the companion needs, and
unpacked into a temporary root (dpkg-deb -x) its program runs a shipped
example and its companion prepares an input and shows the result, the
manual pages render, and nothing is written into the unpacked tree.

Usage: test_debian_package.py ORBILLA REPO_ROOT (ORBILLA in its build folder)"""
import glob
import os
import shutil
import subprocess
import sys

from pyharness import Report, answerfile, check, companion, finish, readlines, run, scratch

CONTENTS = ["usr/bin/orbilla", "usr/bin/orbilla-dxf", "usr/share/man/man1/orbilla.1.gz",
            "usr/share/man/man1/orbilla-dxf.1.gz", "usr/share/doc/orbilla/copyright",
            "usr/share/doc/orbilla/changelog.gz", "usr/share/doc/orbilla/examples/duecurve.dxf",
            "usr/share/doc/orbilla/examples/duecurve.risposte", "usr/share/orbilla/orbilla_dxf/comando.py"]


def tree(root):
    return sorted(os.path.relpath(os.path.join(d, n), root) for d, dirs, files in os.walk(root) for n in dirs + files)


def main():
    binary, root = sys.argv[1], sys.argv[2]
    build = os.path.dirname(os.path.abspath(binary))
    with scratch() as top:
        out = os.path.join(top, "deb")
        p = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                           cwd=build, capture_output=True, text=True, timeout=600)
        debs = glob.glob(os.path.join(out, "*.deb"))
        if not check(p.returncode == 0 and len(debs) == 1, f"cpack: {p.stdout[-800:]}{p.stderr[-800:]}"):
            return finish()
        deb = debs[0]

        p = subprocess.run(["lintian", "--fail-on", "error", deb], capture_output=True, text=True, timeout=600)
        errors = [ln for ln in p.stdout.splitlines() if ln.startswith("E:")]
        check(p.returncode == 0 and not errors, f"lintian: status {p.returncode}, {errors or p.stderr[-500:]}")

        depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True).stdout
        names = {d.strip().split()[0] for d in depends.split(",") if d.strip()}
        for need in ("python3", "python3-ezdxf", "python3-matplotlib", "python3-numpy", "libc6"):
            check(need in names, f"Depends lacks {need}: {depends.strip()}")

        unpacked = os.path.join(top, "root")
        p = subprocess.run(["dpkg-deb", "-x", deb, unpacked], capture_output=True, text=True)
        check(p.returncode == 0, f"dpkg-deb -x: {p.stderr}")
        for path in CONTENTS:
            check(os.path.isfile(os.path.join(unpacked, path)), f"the package lacks {path}")
        before = tree(unpacked)

        for page in ("orbilla.1.gz", "orbilla-dxf.1.gz"):
            p = subprocess.run(["man", "--warnings", "-l", os.path.join(unpacked, "usr/share/man/man1", page)],
                               capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
            check(p.returncode == 0 and p.stderr == "" and "EXIT STATUS" in p.stdout, f"man {page}: {p.stderr}")

        # A user's folder: the shipped examples copied, run from beside them.
        work = os.path.join(top, "utente")
        shutil.copytree(os.path.join(unpacked, "usr/share/doc/orbilla/examples"), os.path.join(work, "examples"))
        folder = os.path.join(work, "run")
        os.mkdir(folder)
        program = os.path.join(unpacked, "usr/bin/orbilla")
        r = run(program, folder, answerfile(root, "duecurve.risposte"))
        if check(r.rc == 0, f"unpacked orbilla on the example: status {r.rc}, {r.errtext}"):
            rep = Report(readlines(os.path.join(folder, "orbilla.txt")))
            check(abs(rep.final["Distanza fuoco centro"] - 30) < 0.05, f"example fit: {rep.final}")

        helper = [os.path.join(unpacked, "usr/bin/orbilla-dxf")]
        p = companion(root, ["mostra", "orbilla.dxf", "orbilla.png"], folder, command=helper)
        check(p.returncode == 0 and os.path.getsize(os.path.join(folder, "orbilla.png")) > 1000,
              f"unpacked companion, mostra: {p.stdout}{p.stderr}")
        p = companion(root, ["mostra", "orbilla.dxf", "completo.dxf"], folder, command=helper)
        check(p.returncode == 0 and "1099 entita'" in p.stdout, f"unpacked companion, complete drawing: {p.stderr}")
        with open(os.path.join(folder, "punti.csv"), "w") as f:
            f.write("x;y\n" + "".join(f"{120 + 6 * k},5;{85 - k},25\n" for k in range(10)))
        p = companion(root, ["prepara", "punti.csv", "punti.txt"], folder, command=helper)
        check(p.returncode == 0 and readlines(os.path.join(folder, "punti.txt"))[:2] == ["10 punti da punti.csv",
                                                                                          "120.5 85.25"],
              f"unpacked companion, prepara: {p.stdout}{p.stderr}")
        check(tree(unpacked) == before, "running the unpacked commands wrote into their tree: "
              f"{sorted(set(tree(unpacked)) - set(before))}")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
