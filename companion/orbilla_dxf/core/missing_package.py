"""The Python modules the companion needs and the Debian packages that
hold them, for a message that says what to install when one is missing."""

PACKAGES = {
    "ezdxf": "python3-ezdxf",
    "numpy": "python3-numpy",
    "scipy": "python3-scipy",
    "matplotlib": "python3-matplotlib",
    "PIL": "python3-pil",
}


def missing_package_message(e: ImportError) -> str:
    """What to say for the ImportError `e`."""
    module = (e.name or "").split(".")[0]
    package = PACKAGES.get(module)
    if package is None:
        return f"un modulo Python non si carica ({module or 'sconosciuto'}): reinstallare orbilla"
    return f"manca il modulo Python {module}: installare il pacchetto Debian {package} (apt install {package})"
