"""The starting values of a run: from its coefficient file orbilla.coe,
which holds them with nine decimals, when that file is the run's own;
otherwise from the report's echo of them, with five."""
import os

CHIAVI = ("c", "cx", "cy", "rotation_deg_cw")


def leggicoe(path):
    """The name and the values of a coefficient file, or None when it is
    missing or not one. As orbilla reads it: a name, a count, then one
    value per line with whatever follows it on the line skipped."""
    try:
        with open(path, "rb") as f:
            lines = f.read().decode("latin-1").split("\r\n")
        count = int(lines[1].split()[0])
        values = [float(line.split()[0]) for line in lines[2:2 + count]]
    except (OSError, IndexError, ValueError):
        return None
    return (lines[0], values) if len(values) == count else None


def proprio(coe, rep):
    """Whether the coefficient file is the run's: the same input, a value
    for each parameter, each rounding to the report's echo of it."""
    name, values = coe
    echo = [rep.partenza[k] for k in CHIAVI] + rep.partenza["a"]
    return name == rep.ingresso and len(values) == len(echo) and \
        all(f"{v:.5f}" == f"{e:.5f}" for v, e in zip(values, echo))


def leggipartenza(path, rep):
    """The starting values as the JSON holds them, with their source."""
    coe = leggicoe(path) if os.path.isfile(path) else None
    if coe is not None and proprio(coe, rep):
        values = coe[1]
        out = dict(zip(CHIAVI, values[:4]))
        out["a"] = values[4:]
        out["source"] = "orbilla.coe"
        return out
    out = {k: rep.partenza[k] for k in CHIAVI}
    out["a"] = list(rep.partenza["a"])
    out["source"] = "orbilla.txt"
    return out
