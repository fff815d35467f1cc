"""argparse speaking Italian: its own texts (usage, errors, the help
option) are looked up here instead of in its English catalogue."""
import argparse

TESTI = {
    "usage: ": "uso: ",
    "positional arguments": "argomenti",
    "options": "opzioni",
    "show this help message and exit": "mostra questo aiuto ed esce",
    "%(prog)s: error: %(message)s\n": "%(prog)s: errore: %(message)s\n",
    "the following arguments are required: %s": "mancano gli argomenti: %s",
    "unrecognized arguments: %s": "argomenti non riconosciuti: %s",
    "invalid choice: %(value)r (choose from %(choices)s)": "scelta non valida: %(value)r (possibili: %(choices)s)",
    "invalid %(type)s value: %(value)r": "valore non valido: %(value)r",
    "expected one argument": "manca il valore",
    "argument %(argument_name)s: %(message)s": "argomento %(argument_name)s: %(message)s",
    "not allowed with argument %s": "non ammesso insieme a %s",
    "ambiguous option: %(option)s could match %(matches)s": "opzione ambigua: %(option)s puo' essere %(matches)s",
}


def italiano():
    argparse._ = lambda text: TESTI.get(text, text)
