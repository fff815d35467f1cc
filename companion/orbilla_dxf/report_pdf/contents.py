"""What the report says, section by section, from the run's JSON
document as esporta makes it: nothing is computed again here, and every
number is written as the web page writes it (page/cells.py)."""
from typing import Any

from ..core.run_warnings import SOURCES, from_document, of_source
from ..model.determination import REASON_WORDS as DETERMINATION_WORDS
from ..model.verdict import optimum_line
from ..page.cells import error_text, number_text
from ..page.web_page import CLASSES
from ..pictures.drawing_units import Unit
from .text_flow import Flow, Table

SEARCH_ENDS = {"settled": "assestata (lo scarto ha smesso di scendere)",
               "capped": "fermata dopo il numero massimo di blocchi di avanzamento",
               "put_back": "riportata al punto migliore valutato",
               "stopped": "fermata al limite dei numeri reali"}
NOT_GIVEN = "-"


def yes_no(flag: bool) -> str:
    return "si'" if flag else "no"


def unit_words(u: Unit) -> str:
    """The unit of the lengths, for the note under a table."""
    return f"{u.name} ({u.symbol})" if u.symbol else u.name


def user_file(f: dict[str, Any]) -> str:
    """One of the user's files as the provenance records it: its name, its
    date, and what was taken from it."""
    if f["kind"] == "drawing":
        taken = "tutti i layer" if f["layers"] is None else "layer " + ", ".join(f"'{n}'" for n in f["layers"])
        what = "disegno"
    else:
        c = f["columns"]
        named = [("X", c["x"]), ("Y", c["y"]), ("numero", c["number"]), ("curva", c["curve"])]
        taken = "colonne " + ", ".join(f"{name} {column}" for name, column in named if column is not None)
        what = "lista di punti"
    return f"{f['name']} ({what}, modificato il {f['modified']}; {taken})"


def provenance(flow: Flow, doc: dict[str, Any]) -> None:
    """The user's files, when the run's folder records them, and what
    orbilla read."""
    npt = doc["npt"]
    per_curve = ", ".join(f"curva {k}: {n}" for k, n in enumerate(npt, start=1))
    found = doc.get("provenance")
    rows = [] if found is None else [("File dell'utente", user_file(f)) for f in found["inputs"]]
    rows += [("File d'ingresso di orbilla", doc["input"]),
             ("Curve e punti", f"{len(npt)} curve, {sum(npt)} punti ({per_curve})"),
             ("Valori", "di orbilla" if doc["values_from"] == "orbilla" else
              "rifiniti dal companion (quelli di orbilla non sono un ottimo)"),
             ("Errori standard dai punti", "del file d'ingresso, alla sua precisione" if doc["points_from"] == "input"
              else "del rapporto orbilla.txt, a 6 decimali")]
    flow.heading("Provenienza")
    for name, text in rows:
        flow.paragraph(f"{name}: {text}")


def shared_table(doc: dict[str, Any], u: Unit) -> Table:
    """The parameters the curves share, with their standard errors."""
    s, e = doc["shared"], doc["standard_errors"] or {}
    length = u.symbol or "unita' del disegno"
    rows = [("Scarto quadratico medio (SQM)", number_text(doc["rms"]), NOT_GIVEN, length),
            ("Distanza centro-fuoco c", number_text(s["c"]), error_text(e.get("c")), length),
            ("Centro X", number_text(s["cx"]), error_text(e.get("cx")), length),
            ("Centro Y", number_text(s["cy"]), error_text(e.get("cy")), length),
            ("Rotazione oraria (orbilla)", number_text(s["rotation_deg_cw"]), error_text(e.get("rotation_deg_cw")),
             "gradi"),
            ("Rotazione antioraria (CAD)", number_text(s["rotation_deg_ccw"]), error_text(e.get("rotation_deg_cw")),
             "gradi")]
    return Table(("parametro", "valore", "errore standard", "unita'"), rows, "lrrl")


def curves_table(doc: dict[str, Any], u: Unit) -> Table:
    """Each curve's semi-axes, the error of its major one, its RMS and its
    points by class."""
    e = doc["standard_errors"] or {}
    axes_errors = e.get("a") or [None] * len(doc["curves"])
    rows = []
    for k, (curve, n, error) in enumerate(zip(doc["curves"], doc["npt"], axes_errors), start=1):
        rows.append((str(k), str(n), number_text(curve["a"]), error_text(error), number_text(curve["b"]),
                     number_text(curve["rms"]), *(str(curve["classes"][name]) for name in CLASSES)))
    head = ("curva", "punti", "semiasse\nmaggiore a", "errore\nstandard", "semiasse\nminore b", "SQM",
            *(name.replace(" ", "\n", 1) for name in CLASSES.values()))
    note = (f"Lunghezze in {unit_words(u)}. Le classi contano i punti per scarto rispetto all'SQM di tutta la "
            "famiglia, come nel rapporto orbilla.txt.")
    return Table(head, rows, "r" * len(head), (note,))


def family(flow: Flow, doc: dict[str, Any], u: Unit) -> None:
    flow.heading("Famiglia di ellissi")
    if not doc["well_determined"]:
        why = "; ".join(DETERMINATION_WORDS[r] for r in doc["reasons"])
        flow.paragraph(f"I parametri non sono determinati bene dai punti ({why}): dove manca, l'errore standard "
                       "e' dato come non determinato.")
    if doc["standard_errors_with_suspects"]:
        flow.paragraph("Gli errori standard sono quelli di un adattamento che tiene ancora punti sospetti o curve "
                       "che non sembrano della famiglia (vedi sotto).")
    flow.table(shared_table(doc, u))
    flow.table(curves_table(doc, u))


def given(value: float | None) -> str:
    """A figure, or a dash where the JSON has none (an area beyond what a
    double holds)."""
    return NOT_GIVEN if value is None else number_text(value)


def derived(flow: Flow, doc: dict[str, Any], u: Unit) -> None:
    """The foci, and per curve the figures derived from the family, each
    with its standard error by the delta method."""
    curves, errors = doc["curves"], doc["derived_errors"]
    per_curve = errors or [None] * len(curves)
    length = u.symbol or "unita' del disegno"
    area = f"{u.symbol}²" if u.symbol else "unita' del disegno al quadrato"
    flow.heading("Grandezze derivate")
    focus_errors = errors[0]["foci"] if errors else [[None, None], [None, None]]
    foci = curves[0]["foci"] if curves else []
    focus_rows = [(f"Fuoco {j}", number_text(x), error_text(ex), number_text(y), error_text(ey))
                  for j, ((x, y), (ex, ey)) in enumerate(zip(foci, focus_errors), start=1)]
    flow.table(Table(("fuoco", f"X ({length})", "errore standard", f"Y ({length})", "errore standard"), focus_rows,
                     "lrrrr"))
    # Two tables of two figures each: the digits of nine columns would not fit a line.
    names = {"b": "semiasse\nminore b", "eccentricity": "eccentricita'\ne = c/a", "area": "area\npi a b",
             "perimeter": "perimetro"}
    note = (f"Lunghezze in {unit_words(u)}, aree in {area}. e = c/a; il perimetro e' 4 a E(e²), E l'integrale "
            "ellittico completo di seconda specie.")
    for pair, notes in ((("b", "eccentricity"), ()), (("area", "perimeter"), (note,))):
        rows = [(str(k), *(cell for name in pair for cell in (given(curve[name]),
                                                              error_text(None if err is None else err[name]))))
                for k, (curve, err) in enumerate(zip(curves, per_curve), start=1)]
        head = ("curva", *(cell for name in pair for cell in (names[name], "errore\nstandard")))
        flow.table(Table(head, rows, "rrrrr", notes))


def weighted(flow: Flow, doc: dict[str, Any], u: Unit) -> None:
    """The fit weighted by each curve's noise, as the page gives it."""
    w = doc.get("weighted")
    flow.heading("Stima pesata con il rumore di ogni curva")
    if w is None:
        flow.paragraph("La stima pesata non e' stata calcolata: l'adattamento pesato non converge.")
        return
    if w["equal_noise"]:
        flow.paragraph("Le curve hanno lo stesso rumore: la stima pesata coincide con il risultato.")
        return
    flow.paragraph("I rumori delle curve differiscono: la stima pesata (pesi 1/sigma^2 del rumore di ogni curva) "
                   "sfrutta meglio i punti ed e' da preferire al risultato.")
    flow.table(shared_table({**w, "curves": []}, u))
    e = w["standard_errors"] or {}
    axes_errors = e.get("a") or [None] * len(w["curves"])
    rows = [(str(k), number_text(c["sigma"]), number_text(c["a"]), error_text(error), number_text(c["b"]))
            for k, (c, error) in enumerate(zip(w["curves"], axes_errors), start=1)]
    flow.table(Table(("curva", "rumore", "semiasse\nmaggiore a", "errore\nstandard", "semiasse\nminore b"), rows,
                     "rrrrr", (f"Lunghezze in {unit_words(u)}.",)))


def variance(flow: Flow, doc: dict[str, Any], u: Unit) -> None:
    """The global test of the variance factor, as the page gives it."""
    test = doc["variance_test"]
    flow.heading("Test globale della varianza")
    if test is None:
        flow.paragraph("Nessuna precisione attesa dei punti (--sigma): il test globale della varianza non e' fatto.")
        return
    flow.paragraph(test["verdict_text"].capitalize() + ".")
    fit = ("somma di (scarto / S)², scarti dell'adattamento pesato con 1/S²" if test["weighted"] else
           "somma di (scarto / S)², scarti del risultato")
    rows = [("Significativita' (bilaterale)", given(test["significance"])),
            ("Ridondanza f (punti meno parametri)", given(test["redundancy"])),
            (f"Statistica T ({fit}), chi quadro con f gradi di liberta'", given(test["statistic"])),
            ("T accettata da", given(test["lower"])), ("T accettata fino a", given(test["upper"])),
            ("Probabilita' (p, bilaterale)", given(test["p_value"])),
            ("Rapporto sigma stimato / S", given(test["ratio"])),
            ("Rapporto accettato da", given(test["ratio_lower"])),
            ("Rapporto accettato fino a", given(test["ratio_upper"]))]
    flow.table(Table(("grandezza", "valore"), rows, "lr"))
    hats = test["sigma_hat"] or [None] * len(test["sigma"])
    flow.table(Table(("curva", "precisione\nattesa S", "precisione\nstimata"),
                     [(str(k), given(s), given(h)) for k, (s, h) in enumerate(zip(test["sigma"], hats), start=1)],
                     "rrr", (f"Precisioni in {unit_words(u)}.",)))


def optimum(flow: Flow, doc: dict[str, Any]) -> None:
    """The check that orbilla ended at the least-squares optimum, and how
    well the points determine the result."""
    o = doc["optimum"]
    flow.heading("Verifica dell'ottimo")
    flow.paragraph(optimum_line(o, doc["values_from"]) + ".")
    rows = [("Fine della ricerca di orbilla", SEARCH_ENDS.get(o["search_end"], o["search_end"])),
            ("Ogni semiasse maggiore oltre c", yes_no(o["proper_branch"])),
            ("Gradiente piu' grande", f"{number_text(o['largest_gradient'])} "
             + ("errori standard" if o["gradient_scaled_by"] == "standard_errors" else
                "errori che ogni parametro avrebbe da solo")),
            ("Curvatura positiva", yes_no(o["curvature_positive"]))]
    p = o["polished"]
    if p is not None:
        rows += [("SQM rifinito dal companion", number_text(p["rms"])),
                 ("SQM di orbilla, in doppia precisione", number_text(p["orbilla_rms"])),
                 ("Eccesso di orbilla sul rifinito", number_text(p["excess"])),
                 ("Rifinitura ferma al limite del ramo", yes_no(p["on_bound"]))]
    if doc.get("orbilla_run") is not None:
        rows.append(("SQM della corsa di orbilla", number_text(doc["orbilla_run"]["rms"])))
    rows += [("Parametri determinati bene", yes_no(doc["well_determined"])),
             ("Gradi di liberta' (punti meno parametri)", str(doc["degrees_of_freedom"])),
             ("Numero di condizione di J'J", NOT_GIVEN if doc["condition"] is None else number_text(doc["condition"]))]
    if doc["undetermined"]:
        rows.append(("Parametri dagli errori non affidabili", ", ".join(doc["undetermined"])))
    flow.table(Table(("verifica", "esito"), rows, "ll"))


def warnings(flow: Flow, doc: dict[str, Any]) -> None:
    """Every warning of the run, under the words adatta's summary heads
    each source's with, as the page gives them."""
    told = from_document(doc["run_warnings"]) or []
    flow.heading("Avvisi")
    if not told:
        flow.paragraph("Nessun avviso.")
    for source, words in SOURCES.items():
        texts = of_source(told, source)
        if texts:
            flow.paragraph(f"Avvisi {words}:")
            flow.bullets(texts)


def suspects(flow: Flow, doc: dict[str, Any], u: Unit) -> None:
    """The points that look like blunders and the curves that do not look
    like the family's."""
    flow.heading("Punti sospetti e curve estranee")
    test = doc["blunder_test"]
    flow.paragraph(f"Ogni punto e' provato contro il rumore della sua curva, al livello "
                   f"{number_text(test['significance'])} per tutto l'adattamento diviso fra i punti (Bonferroni), "
                   f"a giri ({test['rounds']}); valore critico {number_text(test['critical_value'])}, rumore robusto "
                   f"di tutti i punti {number_text(test['sigma'])}.")
    found = doc["suspects"]
    if found:
        rows = [(str(s["curve"]), str(s["number"]), *(number_text(s[k]) for k in ("x", "y", "residual", "statistic")))
                for s in found]
        flow.table(Table(("curva", "punto", "X", "Y", "scarto", "scarto / sua\ndeviazione standard"), rows, "rrrrrr",
                         (f"Lunghezze in {unit_words(u)}; i numeri dei punti contano da 1 in ogni curva, come nel "
                          "rapporto orbilla.txt.",)))
    else:
        flow.paragraph("Nessun punto sospetto.")
    strays = doc["stray_curves"]
    if strays:
        flow.bullets([f"curva {s['curve']}: {s['description']}" for s in strays])
    else:
        flow.paragraph("Ogni curva sembra della famiglia.")


def signature(flow: Flow) -> None:
    flow.heading("Firma")
    flow.space(18)
    flow.room_for(30)
    flow.paragraph("Luogo e data  ______________________________        Firma  ______________________________")
