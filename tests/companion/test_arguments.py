"""orbilla-dxf's command line speaks Italian: the usage, the section titles
and the help option in the help, and every refusal of a wrong command line
(exit status 2), whose message argparse builds from English texts. The
expected lines are written here by hand."""
import subprocess

import pytest

from runs import HANG

PREPARA = "orbilla-dxf prepara: errore: "
MOSTRA = "orbilla-dxf mostra: errore: "

# arguments, the last line of standard error
REFUSALS = [
    ([], "orbilla-dxf: errore: mancano gli argomenti: SOTTOCOMANDO"),
    (["prepara"], PREPARA + "mancano gli argomenti: INGRESSO, USCITA"),
    (["mostra", "a.dxf"], MOSTRA + "mancano gli argomenti: USCITA"),
    (["nulla"], "orbilla-dxf: errore: argomento SOTTOCOMANDO: scelta non valida: 'nulla' (possibili: 'prepara', "
                "'mostra', 'stima', 'adatta', 'lotto', 'nodo', 'esporta', 'pagina', 'rapporto', 'confronta')"),
    (["prepara", "a", "b", "--nulla"], PREPARA + "argomenti non riconosciuti: --nulla"),
    (["prepara", "a", "b", "--punti", "x"], PREPARA + "argomento --punti: 'x' non e' un numero intero"),
    (["prepara", "a", "b", "--punti", "3", "--passo", "2"],
     PREPARA + "argomento --passo: non ammesso insieme a --punti"),
    (["prepara", "a", "b", "--colonne"], PREPARA + "argomento --colonne: manca il valore"),
    (["prepara", "a", "b", "--colonne", "0,1"], PREPARA + "argomento --colonne: '0,1': le colonne si contano da 1"),
    (["prepara", "a", "b", "--colonne", "2,2"],
     PREPARA + "argomento --colonne: '2,2': X e Y devono stare in due colonne diverse"),
    (["adatta", "a", "--colonne", "3,03"],
     "orbilla-dxf adatta: errore: argomento --colonne: '3,03': X e Y devono stare in due colonne diverse"),
    (["prepara", "a", "b", "--p", "2"], PREPARA + "opzione ambigua: --p puo' essere --punti, --passo"),
    # A value that reads like one of argparse's English texts is the user's,
    # and stays as it is.
    (["mostra", "a", "b", "--dpi", "expected one argument"],
     MOSTRA + "argomento --dpi: 'expected one argument' non e' un numero intero"),
]


def companion(command, args):
    return subprocess.run(command + args, capture_output=True, text=True, timeout=HANG)


@pytest.mark.parametrize("args, last", REFUSALS, ids=[" ".join(a) or "nothing" for a, _ in REFUSALS])
def test_a_wrong_command_line_is_refused_in_italian(companion_command, args, last):
    p = companion(companion_command, args)
    assert p.returncode == 2 and p.stdout == "", p.stderr
    lines = p.stderr.splitlines()
    assert lines[0].startswith("uso: orbilla-dxf") and lines[-1] == last, p.stderr


@pytest.mark.parametrize("args, usage", [(["--help"], "uso: orbilla-dxf [-h] SOTTOCOMANDO ..."),
                                         (["prepara", "-h"], "uso: orbilla-dxf prepara [-h] "),
                                         (["mostra", "--help"], "uso: orbilla-dxf mostra [-h] ")])
def test_help_in_italian(companion_command, args, usage):
    p = companion(companion_command, args)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    lines = p.stdout.splitlines()
    assert lines[0].startswith(usage), lines[0]
    assert "opzioni:" in lines, p.stdout
    assert any(ln.startswith("  -h, --help ") and ln.endswith(" mostra questo aiuto ed esce") for ln in lines), p.stdout
    assert "argomenti:" in lines, p.stdout
    assert not any(english in p.stdout for english in ("usage:", "options:", "positional arguments", "show this help"))
