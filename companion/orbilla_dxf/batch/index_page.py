"""indice.html, the page of a batch: one self-contained file (its style and
script inline, nothing fetched) with a table of the entries, each linking
its run's page, that sorts by a click on a column's head and keeps the rows
holding what is typed in the filter box. No time and no host: the page of a
batch is the same whoever ran its fits."""
from __future__ import annotations

import html
from collections.abc import Mapping, Sequence
from typing import Any

from ..commands.adatta import result_stem
from .summary import SHARED, SKIPPED, SUCCEEDED

STYLE = """body{font-family:sans-serif;margin:1.5em}table{border-collapse:collapse}
th,td{border:1px solid #bbb;padding:.25em .5em}th{cursor:pointer;background:#eee;user-select:none}
td.n{text-align:right;font-variant-numeric:tabular-nums}tr.non-riuscito td,tr.interrotto td{color:#a00}
th[aria-sort=ascending]::after{content:" \\25b2"}th[aria-sort=descending]::after{content:" \\25bc"}"""

# A number column sorts by the number its cell holds (data-v), an empty one
# last; a text column by its text.
SCRIPT = """(function(){
var table=document.getElementById('corse'),body=table.tBodies[0],heads=table.tHead.rows[0].cells;
function key(row,k,num){var c=row.cells[k];if(!num)return c.textContent.toLowerCase();
var v=c.getAttribute('data-v');return v===null||v===''?null:parseFloat(v);}
function sortBy(k){var h=heads[k],num=h.getAttribute('data-num')==='1';
var up=h.getAttribute('aria-sort')!=='ascending';
for(var i=0;i<heads.length;i++)heads[i].removeAttribute('aria-sort');
h.setAttribute('aria-sort',up?'ascending':'descending');
var rows=Array.prototype.slice.call(body.rows);
rows.sort(function(a,b){var x=key(a,k,num),y=key(b,k,num);
if(x===y)return 0;if(x===null)return 1;if(y===null)return -1;return (x<y?-1:1)*(up?1:-1);});
rows.forEach(function(r){body.appendChild(r);});}
for(var i=0;i<heads.length;i++)heads[i].addEventListener('click',sortBy.bind(null,i));
var box=document.getElementById('filtro');
box.addEventListener('input',function(){var t=box.value.toLowerCase();
Array.prototype.forEach.call(body.rows,function(r){
r.hidden=t!==''&&r.textContent.toLowerCase().indexOf(t)<0;});});
})();"""

COLUMNS = [("Etichetta", False), ("Ingresso", False), ("Stato", False), ("Scarto q. m.", True),
           ("Distanza centro fuoco", True), ("Centro X", True), ("Centro Y", True),
           ("Rotazione (gradi, oraria)", True), ("Curve", True), ("Avvisi", True), ("Ottimo verificato", False),
           ("Errore", False)]


def number_cell(value: Any) -> str:
    if value is None:
        return '<td class="n" data-v=""></td>'
    return f'<td class="n" data-v="{value!r}">{value:.6g}</td>'


def text_cell(text: str) -> str:
    return f"<td>{html.escape(text)}</td>"


# With lotto --confronta, a last column links each label's comparison.
COMPARISON_COLUMN = ("Confronto con il lotto precedente", False)


def comparison_cell(compared: tuple[str, bool] | None) -> str:
    """The link to a label's comparison (its page, and whether it moved), or an empty cell."""
    if compared is None:
        return "<td></td>"
    page, moved = compared
    return f'<td><a href="{html.escape(page)}">{"movimento significativo" if moved else "entro il rumore"}</a></td>'


def row_html(row: dict[str, Any], comparisons: Mapping[str, tuple[str, bool]] | None = None) -> str:
    label = html.escape(row["label"])
    if row["status"] in (SUCCEEDED, SKIPPED):
        page = f"{row['folder']}/{result_stem([row['input']])}.html"
        label = f'<a href="{html.escape(page)}">{label}</a>'
    shared = row["shared"] or {}
    verified = row["optimum_verified"]
    cells = [f"<td>{label}</td>", text_cell(row["input"]), text_cell(row["status"]), number_cell(row["rms"]),
             *(number_cell(shared.get(k)) for k in SHARED),
             number_cell(len(row["curves"]) if row["shared"] is not None else None),
             number_cell(len(row["warnings"]) if row["shared"] is not None else None),
             text_cell("" if verified is None else "si" if verified else "no"), text_cell(row["error"])]
    if comparisons is not None:
        cells.append(comparison_cell(comparisons.get(row["label"])))
    return f'<tr class="{row["status"].replace(" ", "-")}">' + "".join(cells) + "</tr>"


def index_page(rows: Sequence[dict[str, Any]], comparisons: Mapping[str, tuple[str, bool]] | None = None) -> str:
    """The page; `comparisons` maps a label to its comparison's page and
    whether it moved, for a batch compared with an earlier one."""
    columns = COLUMNS + ([COMPARISON_COLUMN] if comparisons is not None else [])
    heads = "".join(f'<th data-num="{1 if num else 0}">{html.escape(name)}</th>' for name, num in columns)
    counts = {s: sum(r["status"] == s for r in rows) for s in dict.fromkeys(r["status"] for r in rows)}
    told = ", ".join(f"{s} {n}" for s, n in counts.items())
    return ("<!DOCTYPE html>\n<html lang=\"it\"><head><meta charset=\"utf-8\"><title>Lotto di orbilla</title>"
            f"<style>{STYLE}</style></head><body>\n<h1>Lotto di orbilla</h1>\n"
            f"<p>{len(rows)} ingressi ({html.escape(told)}). Un clic sull'intestazione ordina per quella colonna.</p>\n"
            "<p><label>Filtro: <input id=\"filtro\" type=\"search\"></label></p>\n"
            f"<table id=\"corse\"><thead><tr>{heads}</tr></thead><tbody>\n"
            + "\n".join(row_html(r, comparisons) for r in rows)
            + f"\n</tbody></table>\n<script>{SCRIPT}</script>\n</body></html>\n")
