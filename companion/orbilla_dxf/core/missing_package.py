"""The Python modules the companion needs and the Debian packages that
hold them, for a message that says what to install when one is missing.

Debian's packages install the modules for Debian's interpreter,
/usr/bin/python3, alone: run by another python3 first on the PATH (a
pyenv, or a virtual environment without the system's modules), the companion misses a module that is
installed. The message then names the interpreter that ran and the one
to run it with, instead of a package that is already there."""
import os
import sys

PACKAGES = {
    "ezdxf": "python3-ezdxf",
    "numpy": "python3-numpy",
    "scipy": "python3-scipy",
    "matplotlib": "python3-matplotlib",
    "PIL": "python3-pil",
    "osgeo": "python3-gdal",
    "distributed": "python3-distributed",
    "dask": "python3-dask",
}
DEBIAN_PYTHON = "/usr/bin/python3"
# Where Debian's packages put the modules of its interpreter.
DEBIAN_MODULES = "/usr/lib/python3/dist-packages"


def missing_package_message(e: ImportError, *, executable: str | None = None, path: list[str] | None = None,
                            debian_modules: str = DEBIAN_MODULES, command: str = "orbilla-dxf ...") -> str:
    """What to say for the ImportError `e` met by the interpreter
    `executable` with the module path `path` (by default the running
    interpreter's) while running `command`. An interpreter whose path lacks
    Debian's modules (even Debian's own binary in a virtual environment) is
    another one."""
    executable = executable or sys.executable
    path = sys.path if path is None else path
    module = (e.name or "").split(".")[0]
    package = PACKAGES.get(module)
    if package is None:
        return f"un modulo Python non si carica ({module or 'sconosciuto'}): reinstallare orbilla"
    if os.path.realpath(debian_modules) in (os.path.realpath(p) for p in path if p):
        return f"manca il modulo Python {module}: installare il pacchetto Debian {package} (apt install {package})"
    if os.path.isdir(os.path.join(debian_modules, module)):
        return (f"manca il modulo Python {module} per l'interprete {executable}: il pacchetto Debian {package} "
                f"e' installato per {DEBIAN_PYTHON}, con cui eseguire il comando ({DEBIAN_PYTHON} {command})")
    return (f"manca il modulo Python {module} per l'interprete {executable}: installare il pacchetto Debian "
            f"{package} (apt install {package}) ed eseguire il comando con {DEBIAN_PYTHON}")
