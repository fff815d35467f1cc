"""mostra shows orbilla.dxf as its run's: checked against the report
beside it for every output, refused when the two disagree, and drawn with
one warning line naming the reason when there is no report to read. Any
other drawing is drawn as it is, without a word."""
import os
import shutil

import pytest

from runs import companion

OUTPUTS = [("png", ["uscita.png"]), ("dxf", ["uscita.dxf"]), ("scarti", ["uscita.png", "--scarti"])]
WARNING = "Avviso: 'corsa/orbilla.dxf' e' mostrato senza confrontarlo con il rapporto della sua corsa: "


@pytest.fixture
def run_copy(example_run, scratch):
    """A copy of the two-curve example's run folder, as `corsa` in scratch."""
    shutil.copytree(example_run, os.path.join(scratch, "corsa"))
    return scratch


def rewrite(path, change):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    with open(path, "wb") as f:
        f.write(change(text).encode("latin-1"))


def final_block_removed(text):
    """The report of a run that stopped during its search."""
    return text[:text.index("Valori finali parametri ellissi interpolanti")]


def table_cut(text):
    """The report cut off within its last table, at a line's end: without
    its last three rows (of 55), its RMS line and the blank line after it."""
    lines = text.split("\r\n")
    return "\r\n".join(lines[:-6]) + "\r\n"


# What becomes of the report, and the reason the warning gives.
NO_REPORT = [
    ("missing", None, "'corsa/orbilla.txt' non c'e'"),
    ("of a run stopped in its search", final_block_removed,
     "'corsa/orbilla.txt' e' il rapporto di una corsa che non e' arrivata ai valori finali (orbilla si e' fermato "
     "con un errore, o il file e' tronco)"),
    ("cut off", table_cut, "'corsa/orbilla.txt' e' tronco: finisce dove ci vorrebbe il punto 53 della curva 2 "
     "(ne ha 55)"),
]


@pytest.mark.parametrize("change, reason", [n[1:] for n in NO_REPORT], ids=[n[0] for n in NO_REPORT])
@pytest.mark.parametrize("output", [o[1] for o in OUTPUTS[:2]], ids=[o[0] for o in OUTPUTS[:2]])
def test_orbilla_dxf_without_a_report_is_drawn_saying_so(root, run_copy, change, reason, output):
    report = os.path.join(run_copy, "corsa", "orbilla.txt")
    if change is None:
        os.remove(report)
    else:
        rewrite(report, change)
    p = companion(root, ["mostra", "corsa/orbilla.dxf", *output], run_copy)
    assert p.returncode == 0, p.stderr
    assert p.stderr == WARNING + reason + "\n"
    assert p.stdout.startswith(f"{output[0]}: ") and os.path.getsize(os.path.join(run_copy, output[0])) > 0


@pytest.mark.parametrize("output", [o[1] for o in OUTPUTS[:2]], ids=[o[0] for o in OUTPUTS[:2]])
def test_another_drawing_without_a_report_is_drawn_as_it_is(root, run_copy, output):
    os.replace(os.path.join(run_copy, "corsa", "orbilla.dxf"), os.path.join(run_copy, "corsa", "copia.dxf"))
    os.remove(os.path.join(run_copy, "corsa", "orbilla.txt"))
    p = companion(root, ["mostra", "corsa/copia.dxf", *output], run_copy)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    assert os.path.isfile(os.path.join(run_copy, output[0]))


def first_point_moved(text):
    """The drawing with its first POINT's X moved by 0.001."""
    at = text.index("POINT\r\n")
    at = text.index(" 10\r\n", at) + len(" 10\r\n")
    end = text.index("\r\n", at)
    return text[:at] + f"{float(text[at:end]) + 0.001:16.11f}" + text[end:]


def rms_edited(text):
    old = "Scarto quadratico medio  0.046133877"
    assert old in text
    return text.replace(old, "Scarto quadratico medio  0.046143877")


# What is edited, and the start of the refusal.
EDITS = [
    ("orbilla.dxf", first_point_moved, "'corsa/orbilla.dxf': il punto 1 della curva 1 e' ("),
    ("orbilla.txt", rms_edited, "'corsa/orbilla.txt', riga 117: lo scarto quadratico medio e' 0.046143877"),
]


@pytest.mark.parametrize("name, change, start", EDITS, ids=[e[0] for e in EDITS])
@pytest.mark.parametrize("output", [o[1] for o in OUTPUTS], ids=[o[0] for o in OUTPUTS])
def test_a_drawing_and_report_that_disagree_are_refused_for_every_output(root, run_copy, name, change, start,
                                                                         output):
    rewrite(os.path.join(run_copy, "corsa", name), change)
    p = companion(root, ["mostra", "corsa/orbilla.dxf", *output], run_copy)
    assert p.returncode == 1 and p.stdout == ""
    assert p.stderr.startswith("orbilla-dxf: errore: " + start) and p.stderr.count("\n") == 1, p.stderr
    assert not os.path.exists(os.path.join(run_copy, output[0]))
