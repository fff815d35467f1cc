"""Where the program orbilla is: named by the user, beside the companion
when both are installed (PREFIX/bin/orbilla, the modules in
PREFIX/share/orbilla), else on the PATH."""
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
    # This file is share/orbilla/orbilla_dxf/core/program.py once installed.
    share = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    if os.path.basename(share) == "orbilla" and os.path.basename(os.path.dirname(share)) == "share":
        beside = os.path.join(os.path.dirname(os.path.dirname(share)), "bin", "orbilla")
        if is_executable(beside):
            return beside
    found = shutil.which("orbilla")
    if found is not None:
        return os.path.abspath(found)
    raise Fault("il programma orbilla non si trova ne' accanto a orbilla-dxf ne' nel PATH: "
                "indicarlo con --programma PERCORSO")
