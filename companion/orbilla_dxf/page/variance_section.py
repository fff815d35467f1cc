"""The page's account of the global test of the variance factor: the
expected and estimated precision of each curve's points, their ratio, the
statistic with its acceptance interval, and the verdict in words."""
import html
from typing import Any

from ..pictures.drawing_units import Unit
from .cells import value_cell


def variance_section(doc: dict[str, Any], u: Unit) -> str:
    """The section of `doc`, the run's JSON export, lengths in the unit `u`."""
    test = doc["variance_test"]
    if test is None:
        return ("<p>Nessuna precisione attesa dei punti (<code>--sigma</code>): il test globale della varianza "
                "non e' fatto.</p>")
    length = u.symbol or u.name
    verdict = f"<p><strong>{html.escape(test['verdict_text'].capitalize())}.</strong></p>"
    fit = ("somma di (scarto / S)&sup2;, scarti dell'adattamento pesato con 1/S&sup2;" if test["weighted"] else
           "somma di (scarto / S)&sup2;, scarti del risultato")
    rows = [("Significativit&agrave; (bilaterale)", value_cell(test["significance"], "variance_test.significance")),
            ("Ridondanza f (punti meno parametri)", value_cell(test["redundancy"], "variance_test.redundancy")),
            (f"Statistica T ({fit}), chi quadro con f gradi di liberta'",
             value_cell(test["statistic"], "variance_test.statistic")),
            ("T accettata da", value_cell(test["lower"], "variance_test.lower")),
            ("T accettata fino a", value_cell(test["upper"], "variance_test.upper")),
            ("Probabilita' (p, bilaterale)", value_cell(test["p_value"], "variance_test.p_value")),
            ("Rapporto &sigma;&#770; / S", value_cell(test["ratio"], "variance_test.ratio")),
            ("Rapporto accettato da", value_cell(test["ratio_lower"], "variance_test.ratio_lower")),
            ("Rapporto accettato fino a", value_cell(test["ratio_upper"], "variance_test.ratio_upper"))]
    shared = "".join(f"<tr><th>{name}</th>{cell}</tr>" for name, cell in rows)
    hats = test["sigma_hat"] or [None] * len(test["sigma"])
    curves = "".join(f'<tr><td class="numero">{k + 1}</td>' + value_cell(s, f"variance_test.sigma.{k}")
                     + value_cell(h, f"variance_test.sigma_hat.{k}") + "</tr>"
                     for k, (s, h) in enumerate(zip(test["sigma"], hats)))
    return (f"{verdict}\n"
            f'<table class="famiglia"><tr><th>grandezza</th><th>valore</th></tr>{shared}</table>\n<p></p>\n'
            f'<table class="curve"><tr><th>curva</th><th>precisione attesa S ({length})</th>'
            f"<th>precisione stimata &sigma;&#770; ({length})</th></tr>{curves}</table>")
