"""Where the program orbilla is: named by the user, beside the companion
when both are installed (PREFIX/bin/orbilla, the modules in
PREFIX/share/orbilla), else on the PATH."""
import os
import shutil

from .guasto import Guasto


def eseguibile(path: str) -> bool:
    return os.path.isfile(path) and os.access(path, os.X_OK)


def trova(scelto: str | None = None) -> str:
    """The absolute path of the program; `scelto` is the one the user named."""
    if scelto is not None:
        if not eseguibile(scelto):
            raise Guasto(f"--programma '{scelto}': non e' un programma eseguibile")
        return os.path.abspath(scelto)
    share = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if os.path.basename(share) == "orbilla" and os.path.basename(os.path.dirname(share)) == "share":
        beside = os.path.join(os.path.dirname(os.path.dirname(share)), "bin", "orbilla")
        if eseguibile(beside):
            return beside
    found = shutil.which("orbilla")
    if found is not None:
        return os.path.abspath(found)
    raise Guasto("il programma orbilla non si trova ne' accanto a orbilla-dxf ne' nel PATH: "
                 "indicarlo con --programma PERCORSO")
