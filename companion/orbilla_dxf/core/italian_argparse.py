"""argparse speaking Italian: its own texts (usage, errors, the help
option) are looked up here instead of in its English catalogue, through its
public hooks: a parser whose error() words its messages and whose help
option is its own, and a help formatter that titles the usage and the
sections.

argparse builds its messages from English texts; a message reaches error()
whole, so it is matched against those texts (the nested one of an
"argument" message in turn) and written again in Italian. A text not in
the table stays as argparse wrote it."""
import argparse
import re
import sys
from collections.abc import Iterable
from typing import Any, NoReturn

TEXTS = {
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
# A field of an English text: %(name)s, %(name)r or %s.
FIELD = re.compile(r"%\((\w+)\)[sr]|%s")


def english_pattern(text: str) -> re.Pattern[str]:
    """The messages an English text gives, its fields as groups named in
    order (f0, f1, ...)."""
    parts, last = [], 0
    for n, m in enumerate(FIELD.finditer(text)):
        parts += [re.escape(text[last:m.start()]), f"(?P<f{n}>.*?)"]
        last = m.end()
    return re.compile("".join(parts) + re.escape(text[last:]) + r"\Z", re.S)


PATTERNS = [(english_pattern(english), english, italian) for english, italian in TEXTS.items()]


def translate(message: str) -> str:
    """`message` in Italian, when it is one of TEXTS's English texts; the
    fields keep what argparse put in them, the nested message translated."""
    for pattern, english, italian in PATTERNS:
        m = pattern.match(message)
        if m is None:
            continue
        named, unnamed = {}, []
        for n, field in enumerate(FIELD.finditer(english)):
            value = m.group(f"f{n}")
            if field.group(1) is None:
                unnamed.append(value)
            else:
                named[field.group(1)] = translate(value) if field.group(1) == "message" else value
        rest = iter(unnamed)
        return FIELD.sub(lambda f: next(rest) if f.group(1) is None else named[f.group(1)], italian)
    return message


def integer(text: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} non e' un numero intero") from None


def real_number(text: str) -> float:
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} non e' un numero") from None


class ItalianHelpFormatter(argparse.RawDescriptionHelpFormatter):
    """Help laid out as written, with the usage and the section titles in
    Italian."""

    def add_usage(self, usage: str | None, actions: Iterable[argparse.Action], groups: Iterable[Any],
                  prefix: str | None = None) -> None:
        super().add_usage(usage, actions, groups, TEXTS["usage: "] if prefix is None else prefix)

    def start_section(self, heading: str | None) -> None:
        super().start_section(heading if heading is None else TEXTS.get(heading, heading))


class ItalianArgumentParser(argparse.ArgumentParser):
    """An ArgumentParser that refuses in Italian and helps in Italian; its
    subcommands' parsers are of the same kind."""

    def __init__(self, **kwargs: Any) -> None:
        kwargs.setdefault("formatter_class", ItalianHelpFormatter)
        # The help option comes first, before the options of any parents,
        # as argparse puts its own.
        help_option = argparse.ArgumentParser(add_help=False)
        help_option.add_argument("-h", "--help", action="help", default=argparse.SUPPRESS,
                                 help=TEXTS["show this help message and exit"])
        kwargs["parents"] = [help_option, *kwargs.get("parents", [])]
        super().__init__(add_help=False, **kwargs)
        # Its subcommands' parsers by name, once the command line has them.
        self.subcommands: dict[str, ItalianArgumentParser] = {}

    def error(self, message: str) -> NoReturn:
        self.print_usage(sys.stderr)
        self.exit(2, TEXTS["%(prog)s: error: %(message)s\n"] % {"prog": self.prog, "message": translate(message)})
