"""The cells of the page's tables: a number as the JSON writes it (the
shortest text of its double), a standard error to three significant
digits with its full value in the cell's data, each cell keyed by where
its value is in the JSON."""
import json


def number_text(value: float | None) -> str:
    return "" if value is None else json.dumps(value)


def error_text(value: float | None) -> str:
    return "non determinato" if value is None else f"{value:.3g}"


def value_cell(value: float | None, key: str) -> str:
    return f'<td class="numero" data-chiave="{key}">{number_text(value)}</td>'


def error_cell(value: float | None, key: str) -> str:
    data = "" if value is None else f' data-valore="{number_text(value)}"'
    return f'<td class="numero" data-chiave="{key}"{data}>{error_text(value)}</td>'


def figure_cell(value: float | None, key: str, *, missing: str = "") -> str:
    """A figure read at a glance (a test's statistic, its probability): three
    significant digits, its full value in the cell's data; `missing` where
    there is none."""
    if value is None:
        return f'<td class="numero" data-chiave="{key}">{missing}</td>'
    return f'<td class="numero" data-chiave="{key}" data-valore="{number_text(value)}">{value:.3g}</td>'
