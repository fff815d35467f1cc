"""--sigma S: the precision the user expects of the points, in drawing
units, one value for every curve or one per curve (S1,S2,...), for the
global test of the variance factor (model.variance_test).

adatta records it in the run's folder (PRECISION_FILE, the values as the
option takes them), so that esporta and pagina, run on that folder later
without --sigma, make the same test; a --sigma given to them wins."""
import argparse
import math
import os
from collections.abc import Sequence

from ..core.fault import Fault

PRECISION_FILE = "precisione.txt"
# A record holds a few numbers a line; anything longer is no record.
RECORD_BYTES = 1 << 20


def sigma_values(text: str | None, where: str = "--sigma") -> tuple[float, ...] | None:
    """The values of `--sigma` (None when not given): numbers separated by
    commas (with the decimal point), each finite and above 0; `where` names
    the text in a refusal."""
    if text is None:
        return None
    values = []
    for part in text.split(","):
        try:
            v = float(part)
        except ValueError:
            raise Fault(f"{where} {text!r}: ogni precisione e' un numero con il punto decimale, piu' valori "
                        "separati da virgole") from None
        if not (math.isfinite(v) and v > 0):
            # 0,04 in the Italian way reads as two values, 0 and 4.
            hint = " (i decimali vanno con il punto: le virgole separano le curve)" if "," in text else ""
            raise Fault(f"{where} {text!r}: ogni precisione deve essere un numero maggiore di 0{hint}")
        values.append(v)
    return tuple(values)


def add_sigma_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--sigma", dest="sigma", metavar="S[,S2,...]",
                        help="la precisione attesa dei punti nelle unita' del disegno (una per curva, separate da "
                             "virgole, se differiscono): da' il test globale della varianza")


def per_curve(sigmas: Sequence[float], curves: int, where: str = "--sigma") -> list[float]:
    """Each curve's expected precision: one value for all, or one each."""
    if len(sigmas) == 1:
        return [sigmas[0]] * curves
    if len(sigmas) != curves:
        raise Fault(f"{where}: {len(sigmas)} precisioni per {curves} curv{'a' if curves == 1 else 'e'}: "
                    "se ne da' una sola per tutte o una per ogni curva")
    return list(sigmas)


def record_text(sigmas: Sequence[float]) -> str:
    return ",".join(repr(float(s)) for s in sigmas) + "\n"


def recorded(folder: str) -> tuple[float, ...] | None:
    """The precision recorded in the run's `folder`, None without a record."""
    path = os.path.join(folder, PRECISION_FILE)
    if not os.path.isfile(path):
        return None
    wrong = f"'{path}' non e' una precisione attesa che adatta ha scritto"
    try:
        with open(path, "rb") as f:
            data = f.read(RECORD_BYTES + 1)
        if len(data) > RECORD_BYTES:
            raise ValueError
        text = data.decode("ascii").strip()
    except (OSError, ValueError):
        raise Fault(wrong) from None
    return sigma_values(text, f"{wrong}:")


def expected_precision(folder: str, given: Sequence[float] | None, curves: int) -> list[float] | None:
    """Each curve's expected precision for the run in `folder`: the one
    given, else the one recorded there; None without either."""
    if given is not None:
        return per_curve(given, curves)
    found = recorded(folder)
    return None if found is None else per_curve(found, curves, f"'{os.path.join(folder, PRECISION_FILE)}'")
