"""One self-contained HTML page of the comparison of two epochs: whether the
section moved beyond its noise, said first, then a row per parameter with
both values, the change, its standard error and the test, a change beyond
the section's noise in vermillion and one beyond its parameter's alone in
orange, the curves of one run only and what weakens the comparison.

The numbers are those of confronto.json, with the same digits, as the run's
page shows its JSON's."""
from __future__ import annotations

import html
from typing import Any

from ..model.epoch_difference import MATCHED_WORDS, PARAMETER_WORDS, row_name
from ..pictures.drawing_units import Unit, unit_text
from .cells import error_cell, figure_cell, value_cell
from .web_page import page_head


def percent(level: float) -> str:
    return f"{100 * level:.4g} %"


def verdict(doc: dict[str, Any]) -> str:
    """The line at the top: moved or not, and by which parameter most."""
    largest = doc["largest"]
    if largest is None:
        return ('<p class="verdetto"><strong>Movimento non determinabile</strong>: nessun parametro ha errori '
                "standard in entrambe le corse.</p>")
    most = f"{html.escape(row_name(largest['parameter'], largest['curve']))} (|z| = {abs(largest['z']):.3g})"
    if doc["moved"]:
        return (f'<p class="verdetto mosso"><strong>Movimento significativo</strong>: la sezione si e\' mossa oltre '
                f"il suo rumore, piu' di tutto in {most}.</p>")
    return (f'<p class="verdetto"><strong>Nessun movimento significativo</strong>: i cambiamenti stanno entro il '
            f"rumore; il piu' grande in {most}.</p>")


def method(doc: dict[str, Any]) -> str:
    m = doc["tests"]
    return (f"<p>Per ogni parametro la differenza B - A, il suo errore standard &radic;(s<sub>A</sub>&sup2; + "
            f"s<sub>B</sub>&sup2;) e z = differenza / errore standard, con un test bilaterale al "
            f"{percent(doc['level'])}. Le due epoche sono prese come rilievi indipendenti: errori comuni alle due "
            "(gli stessi punti d'appoggio, la stessa stazione) rendono il test troppo indulgente se correlati "
            "positivamente, troppo severo se negativamente. La rotazione si confronta a meno di mezzi giri, la "
            "differenza tra -90 e 90 gradi.</p>\n"
            f"<p>Test fatti: {m}; presi uno per uno, ne risultano significativi {doc['significant']}, e per caso "
            f"se ne attendono {doc['expected_by_chance']:.3g} anche senza alcun movimento (arancio). La sezione "
            f"e' detta mossa quando un parametro supera il livello di Bonferroni {percent(doc['family_level'])} "
            f"(il {percent(doc['level'])} diviso per {m}; in vermiglio).</p>")


def rows_table(doc: dict[str, Any], u: Unit) -> str:
    length = unit_text(u)
    out = []
    for k, r in enumerate(doc["rows"]):
        key = f"rows.{k}"
        mark = "mosso" if r["moved"] else "significativo" if r["significant"] else ""
        outcome = ("non determinabile: " + html.escape(r["reason"]) if r["reason"] is not None
                   else "movimento significativo" if r["moved"]
                   else "significativo da solo" if r["significant"] else "entro il rumore")
        unit = "gradi" if r["parameter"] == "rotation_deg_cw" else length
        cls = f' class="{mark}"' if mark else ""
        out.append(f"<tr{cls}><td>{PARAMETER_WORDS[r['parameter']]}</td><td>{html.escape(r['curve'] or '')}</td>"
                   + value_cell(r["a"], f"{key}.a") + value_cell(r["b"], f"{key}.b")
                   + value_cell(r["difference"], f"{key}.difference")
                   + (error_cell(r["standard_error"], f"{key}.standard_error") if r["reason"] is None
                      else figure_cell(None, f"{key}.standard_error", missing="-"))
                   + figure_cell(r["z"], f"{key}.z", missing="-")
                   + figure_cell(r["p_value"], f"{key}.p_value", missing="-")
                   + f"<td>{unit}</td><td>{outcome}</td></tr>")
    names = ("parametro", "curva", "corsa A", "corsa B", "differenza B - A", "errore standard", "z",
             "p (bilaterale)", "unit&agrave;", "esito")
    head = "".join(f"<th>{h}</th>" for h in names)
    return f'<table class="confronto"><tr>{head}</tr>{"".join(out)}</table>'


def curves_section(doc: dict[str, Any]) -> str:
    parts = [f"<p>Curve appaiate {MATCHED_WORDS[doc['matched_by']]}.</p>"]
    for key, run in (("curves_only_in_a", "A"), ("curves_only_in_b", "B")):
        if doc[key]:
            parts.append(f"<p>Curve solo nella corsa {run}: " + ", ".join(html.escape(n) for n in doc[key]) + ".</p>")
    return "\n".join(parts)


def warnings_section(doc: dict[str, Any]) -> str:
    if not doc["warnings"]:
        return "<p>Nessun avviso.</p>"
    return "<ul>" + "".join(f"<li>{html.escape(w)}</li>" for w in doc["warnings"]) + "</ul>"


def comparison_page(doc: dict[str, Any], u: Unit, *, title: str) -> str:
    """The page's text; `doc` is confronto.json's content, `u` the runs' unit."""
    runs = "".join(f"<li>corsa {name}: <code>{html.escape(doc[key]['path'])}</code> (ingresso "
                   f"<code>{html.escape(doc[key]['input'])}</code>)</li>"
                   for name, key in (("A", "run_a"), ("B", "run_b")))
    return f"""{page_head(title)}
{verdict(doc)}
<ul>{runs}</ul>
<h2>Parametri</h2>
{method(doc)}
{rows_table(doc, u)}
<h2>Curve</h2>
{curves_section(doc)}
<h2>Avvisi</h2>
{warnings_section(doc)}
</body>
</html>
"""
