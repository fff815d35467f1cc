"""Where the program orbilla is: named by the user, beside the companion
when both are installed (PREFIX/bin/orbilla, the modules in
PREFIX/share/orbilla), else on the PATH, else, for the companion run from
the source tree, the program the README's first command builds there
(build/orbilla). An installed program on the PATH comes before the source
tree's, as it does for the user who typed 'orbilla'."""
import os
import shutil

from .fault import Fault


def is_executable(path: str) -> bool:
    return os.path.isfile(path) and os.access(path, os.X_OK)


def find_program(chosen: str | None = None) -> str:
    """The absolute path of the program; `chosen` is the one the user named."""
    if chosen is not None:
        if not is_executable(chosen):
            raise Fault(f"--programma '{chosen}': non e' un programma eseguibile")
        return os.path.abspath(chosen)
    # The folder that holds the modules: share/orbilla once installed,
    # companion in the source tree.
    modules = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    if os.path.basename(modules) == "orbilla" and os.path.basename(os.path.dirname(modules)) == "share":
        beside = os.path.join(os.path.dirname(os.path.dirname(modules)), "bin", "orbilla")
        if is_executable(beside):
            return beside
    found = shutil.which("orbilla")
    if found is not None:
        return os.path.abspath(found)
    tree = os.path.dirname(modules)
    built = os.path.join(tree, "build", "orbilla")
    if os.path.isfile(os.path.join(tree, "CMakeLists.txt")) and is_executable(built):
        return built
    raise Fault("il programma orbilla non si trova ne' accanto a orbilla-dxf ne' nel PATH ne' in build/ "
                "dei sorgenti: indicarlo con --programma PERCORSO")


def fits_the_system(path: str) -> bool:
    """Whether the system opens `path` whole: a path from the root of a
    working folder nested past its limit does not, a relative one may."""
    return len(os.fsencode(path)) < os.pathconf("/", "PC_PATH_MAX")


def program_from(program: str, folder: str) -> str:
    """How a run whose working folder is `folder` names `program`, an
    absolute path: as it is, or where that passes the system's limit,
    relative to `folder` (with a slash, so that it is no name for the PATH)."""
    if fits_the_system(program):
        return program
    return os.path.join(os.curdir, os.path.relpath(program, folder))
