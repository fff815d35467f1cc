"""orbilla-dxf confronta: two epochs of one section compared parameter by
parameter, the change's standard error from both runs and a two-sided test.

The model is checked on a table of cases worked by hand (the normal
quantiles from tables: 1.960 at 5 %, 2.638 at 5 %/6 two-sided). The command
runs on real adatta runs of a generated family (families.py, seed 6):
epoch B is epoch A's points moved by a known amount, so every fitted value
of B is A's moved by it (a fit is unchanged by a translation), and the
shift is chosen in units of A's own standard error of the centre: 10 of
them is a movement, half of one is not."""
import csv
import json
import math
import os
import shutil

import pytest

from families import caso
from orbilla_dxf.model.epoch_difference import Curve, Epoch, Estimate, compare, folded_rotation, match_curves
from runs import companion

SE = 0.01   # every error of the table's epochs but those a case sets


def epoch(curves=(("1", None, 50.0),), **shared):
    """An epoch of the table: the shared values (c 30, centre 100, 200,
    rotation 10) with error SE, but those given as (value, error); each
    curve (code, layer, a) with b = a - 5, both with error SE."""
    base = {"c": 30.0, "cx": 100.0, "cy": 200.0, "rotation_deg_cw": 10.0}
    values = {k: Estimate(base[k], SE) for k in base}
    for k, (v, e) in shared.items():
        values[k] = Estimate(v, e, None if e is not None else f"{k} non determinato")
    return Epoch(values, [Curve(code, layer, Estimate(a, SE), Estimate(a - 5.0, SE)) for code, layer, a in curves])


def row(comparison, parameter, curve=None):
    return next(r for r in comparison.rows if r.parameter == parameter and r.curve == curve)


@pytest.mark.parametrize("a, b, parameter, difference, error, z, significant, moved", [
    # 0.05 against sqrt(0.003^2 + 0.004^2) = 0.005: z = 10, beyond 2.638.
    (epoch(cx=(100.0, 0.003)), epoch(cx=(100.05, 0.004)), "cx", 0.05, 0.005, 10.0, True, True),
    # 0.005 against 0.005: z = 1, within 1.960.
    (epoch(cx=(100.0, 0.003)), epoch(cx=(100.005, 0.004)), "cx", 0.005, 0.005, 1.0, False, False),
    # 89.9 to -89.9 is 0.2 degrees across the half turn, not -179.8; against
    # 0.1, z = 2: beyond 1.960 alone, within 2.638 for the six tests.
    (epoch(rotation_deg_cw=(89.9, 0.06)), epoch(rotation_deg_cw=(-89.9, 0.08)), "rotation_deg_cw", 0.2, 0.1, 2.0,
     True, False),
    (epoch(rotation_deg_cw=(-0.3, 0.03)), epoch(rotation_deg_cw=(0.1, 0.04)), "rotation_deg_cw", 0.4, 0.05, 8.0,
     True, True),
    # Shrinking: -0.06 against 0.005.
    (epoch(c=(30.0, 0.003)), epoch(c=(29.94, 0.004)), "c", -0.06, 0.005, -12.0, True, True),
])
def test_change_its_error_and_test(a, b, parameter, difference, error, z, significant, moved):
    c = compare(a, b)
    r = row(c, parameter)
    assert r.difference == pytest.approx(difference, abs=1e-12)
    assert r.error == pytest.approx(error, rel=1e-12)
    assert r.z == pytest.approx(z, rel=1e-9)
    assert r.p_value == pytest.approx(math.erfc(abs(z) / math.sqrt(2)), rel=1e-9)
    assert (r.significant, r.beyond_family, c.moved) == (significant, moved, moved)
    # Four shared parameters and one curve's a and b, all tested.
    assert (c.tests, c.expected_by_chance, c.family_level) == (6, pytest.approx(0.3), pytest.approx(0.05 / 6))
    assert c.largest() is r


def test_the_level_moves_the_threshold():
    a, b = epoch(cx=(100.0, 0.003)), epoch(cx=(100.0125, 0.004))
    # z = 2.5: beyond 1.960 at 5 %, within 2.576 at 1 %.
    assert row(compare(a, b), "cx").significant
    assert not row(compare(a, b, level=0.01), "cx").significant


@pytest.mark.parametrize("degrees, folded", [
    (179.0, -1.0), (-179.0, 1.0), (90.0, 90.0), (-90.0, 90.0), (270.0, 90.0), (-180.0, 0.0), (0.25, 0.25),
    (-89.5, -89.5), (359.5, -0.5)])
def test_rotation_changes_fold_into_a_half_turn(degrees, folded):
    assert folded_rotation(degrees) == pytest.approx(folded, abs=1e-12)


def test_a_missing_error_leaves_the_change_untested():
    c = compare(epoch(cx=(100.0, None)), epoch(cx=(100.5, 0.004)))
    r = row(c, "cx")
    assert r.difference == pytest.approx(0.5)
    assert (r.error, r.z, r.p_value, r.significant) == (None, None, None, False)
    assert r.reason == "corsa A: cx non determinato"
    # Tested are the others only, and the 0.5 moves nothing.
    assert (c.tests, c.moved) == (5, False)


def test_no_errors_at_all_gives_no_verdict():
    none = {k: (1.0, None) for k in ("c", "cx", "cy", "rotation_deg_cw")}
    a, b = epoch((), **none), epoch((), **none)
    c = compare(a, b)
    assert (c.tests, c.moved, c.largest()) == (0, False, None)
    assert all("corsa A" in r.reason and "corsa B" in r.reason for r in c.rows)


def curves(codes=None, layers=None):
    """Curves of the given codes and layers, a = 10 times their place in
    `codes` (or `layers`) read as a number, so that a wrong pairing shows
    in the axes' changes."""
    names = codes or layers
    return [Curve(None if codes is None else codes[k], None if layers is None else layers[k],
                  Estimate(10.0 * float(names[k].strip("L")), SE), Estimate(1.0, SE)) for k in range(len(names))]


@pytest.mark.parametrize("a, b, by, pairs, only_a, only_b", [
    # Codes in both: paired by code whatever the order, and the codes of one run only listed.
    (curves(codes=["1", "2", "3"]), curves(codes=["3", "4", "2"]), "code", [(1, 2, "2"), (2, 0, "3")],
     [(0, "1")], [(1, "4")]),
    # Codes in one run only: by layer.
    (curves(layers=["L1", "L2"]), curves(codes=["2", "1"], layers=["L2", "L1"]), "layer",
     [(0, 1, "L1"), (1, 0, "L2")], [], []),
    # A layer twice: by order, the third curve of B in B only.
    (curves(layers=["L1", "L1"]), [*curves(layers=["L1", "L2", "L3"])], "order",
     [(0, 0, "1"), (1, 1, "2")], [], [(2, "3")]),
    # A code twice in one run: not a key, and no layers either.
    (curves(codes=["1", "1"]), curves(codes=["1", "2"]), "order", [(0, 0, "1"), (1, 1, "2")], [], []),
])
def test_curves_are_matched_by_code_then_layer_then_order(a, b, by, pairs, only_a, only_b):
    m = match_curves(a, b)
    assert (m.by, m.pairs, m.only_a, m.only_b) == (by, pairs, only_a, only_b)
    if by != "order":
        # Matched curves carry the same a: none of their changes is other than 0.
        c = compare(Epoch(epoch().shared, a), Epoch(epoch().shared, b))
        assert [r.curve for r in c.rows if r.parameter == "a"] == [name for _, _, name in pairs]
        assert all(r.difference == 0.0 for r in c.rows if r.parameter == "a")


# The command on real runs.

FAMILY = caso(6, points=(40, 60))


def write_list(path, moved=(0.0, 0.0)):
    """The family's points as a list with a curve code per point, moved by `moved`."""
    with open(path, "w") as f:
        f.write("x,y,curva\n")
        for k, pts in enumerate(FAMILY.curve):
            for x, y in pts:
                f.write(f"{float(x) + moved[0]!r},{float(y) + moved[1]!r},C{k + 1}\n")


def write_drawing(path, units):
    """The family's points as a drawing in `units` ($INSUNITS), a layer per curve."""
    lines = ["0", "SECTION", "2", "HEADER", "9", "$INSUNITS", "70", str(units), "0", "ENDSEC",
             "0", "SECTION", "2", "ENTITIES"]
    for k, pts in enumerate(FAMILY.curve):
        lines += ["0", "POLYLINE", "8", f"arco{k + 1}", "66", "1", "70", "0"]
        for x, y in pts:
            lines += ["0", "VERTEX", "8", f"arco{k + 1}", "10", repr(float(x)), "20", repr(float(y))]
        lines += ["0", "SEQEND"]
    lines += ["0", "ENDSEC", "0", "EOF"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def adatta(root, orbilla, folder, name, *args):
    p = companion(root, ["adatta", name, *args, "--programma", orbilla], folder)
    assert p.returncode == 0, p.stderr
    return os.path.join(folder, os.path.splitext(name)[0])


def confronta(root, folder, *args):
    return companion(root, ["confronta", *args], folder)


def read_json(path):
    with open(path) as f:
        return json.load(f)


@pytest.fixture(scope="module")
def epochs(root, orbilla, tmp_path_factory):
    """Epoch A, and B moved in X by 10 of A's standard errors of the centre
    and by half of one; each a run folder."""
    folder = str(tmp_path_factory.mktemp("confronta"))
    write_list(os.path.join(folder, "prima.csv"))
    first = adatta(root, orbilla, folder, "prima.csv", "--curva", "3")
    doc = read_json(os.path.join(first, "prima.json"))
    assert doc["well_determined"], doc["reasons"]
    se = doc["standard_errors"]["cx"]
    runs = {"A": first, "se": se, "folder": folder}
    for name, times in (("mossa", 10.0), ("ferma", 0.5)):
        write_list(os.path.join(folder, f"{name}.csv"), (times * se, 0.0))
        runs[name] = adatta(root, orbilla, folder, f"{name}.csv", "--curva", "3")
    return runs


@pytest.mark.parametrize("epoch_b, times, moved", [("mossa", 10.0, True), ("ferma", 0.5, False)])
def test_a_known_shift_beyond_and_within_the_noise(root, epochs, epoch_b, times, moved):
    folder = epochs["folder"]
    out = f"confronto_{epoch_b}"
    p = confronta(root, folder, epochs["A"], epochs[epoch_b], "--cartella", out)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    lines = p.stdout.splitlines()
    assert lines[0].startswith("MOVIMENTO SIGNIFICATIVO" if moved else "Nessun movimento")
    flagged = "1 significativo preso" if moved else "0 significativi presi"
    assert lines[1] == (f"10 test al 5 % (bilaterali, epoche prese come rilievi indipendenti): {flagged} uno per "
                        "uno, 0.5 attesi per caso; mossa se uno supera il 0.5 % (Bonferroni)")
    doc = read_json(os.path.join(folder, out, "confronto.json"))
    a = read_json(os.path.join(epochs["A"], "prima.json"))
    b = read_json(os.path.join(epochs[epoch_b], f"{epoch_b}.json"))
    assert (doc["moved"], doc["matched_by"], doc["independent_epochs"]) == (moved, "code", True)
    rows = {(r["parameter"], r["curve"]): r for r in doc["rows"]}
    # Four shared, then a and b of each of the three curves coded C1..C3.
    assert list(rows) == [("c", None), ("cx", None), ("cy", None), ("rotation_deg_cw", None),
                          *((p, f"C{k}") for k in (1, 2, 3) for p in ("a", "b"))]
    cx = rows[("cx", None)]
    se = math.hypot(a["standard_errors"]["cx"], b["standard_errors"]["cx"])
    # The report's 6 decimals carry the shift; its error is the runs' own.
    assert cx["difference"] == pytest.approx(times * epochs["se"], abs=2e-6)
    assert cx["standard_error"] == pytest.approx(se, rel=1e-12)
    assert cx["z"] == pytest.approx(times * epochs["se"] / se, abs=2e-6 / se)
    assert (cx["significant"], cx["moved"]) == (moved, moved)
    # Nothing else moved: within a few units of the reports' last decimal.
    for key, r in rows.items():
        if key != ("cx", None):
            assert abs(r["difference"]) < 5e-6 and not r["significant"], r
    assert doc["tests"] == 10 and doc["expected_by_chance"] == pytest.approx(0.5)
    with open(os.path.join(folder, out, "confronto.csv"), newline="") as f:
        table = list(csv.DictReader(f))
    assert [(t["parameter"], t["curve"] or None) for t in table] == list(rows)
    assert float(table[1]["z"]) == cx["z"] and table[1]["moved"] == ("true" if moved else "false")
    with open(os.path.join(folder, out, "confronto.html"), encoding="utf-8") as f:
        page = f.read()
    assert ("Movimento significativo" in page) == moved
    assert page.count('<tr class="mosso">') == (1 if moved else 0)
    assert f'data-chiave="rows.1.difference">{json.dumps(cx["difference"])}<' in page


def test_the_json_and_the_run_folder_are_the_same_run(root, epochs, tmp_path):
    """A run is its folder or its JSON; a copy of the JSON away from its
    folder compares the same, but the unit of its drawing is not known."""
    json_b = os.path.join(epochs["mossa"], "mossa.json")
    p = confronta(root, str(tmp_path), epochs["A"], json_b, "--cartella", "uno")
    assert p.returncode == 0, p.stderr
    shutil.copy(json_b, tmp_path / "copia.json")
    p = confronta(root, str(tmp_path), epochs["A"], "copia.json", "--cartella", "due")
    assert p.returncode == 0, p.stderr
    one, two = (read_json(tmp_path / d / "confronto.json") for d in ("uno", "due"))
    assert one["rows"] == two["rows"]


def test_curves_of_one_epoch_only_are_listed(root, epochs, tmp_path):
    doc = read_json(os.path.join(epochs["mossa"], "mossa.json"))
    doc["curves"][2]["source"]["code"] = "C9"
    with open(tmp_path / "altra.json", "w") as f:
        json.dump(doc, f)
    p = confronta(root, str(tmp_path), epochs["A"], "altra.json")
    assert p.returncode == 0, p.stderr
    out = read_json(tmp_path / "confronto" / "confronto.json")
    assert (out["curves_only_in_a"], out["curves_only_in_b"]) == (["C3"], ["C9"])
    assert {r["curve"] for r in out["rows"]} == {None, "C1", "C2"}
    assert "2 in una sola corsa" in p.stdout


@pytest.fixture(scope="module")
def drawings(root, orbilla, tmp_path_factory):
    """The family as drawings in metres and in millimetres, each run."""
    folder = str(tmp_path_factory.mktemp("unita"))
    for name, units in (("metri.dxf", 6), ("millimetri.dxf", 4)):
        write_drawing(os.path.join(folder, name), units)
        adatta(root, orbilla, folder, name)
    return folder


def test_runs_in_different_units_are_refused(root, drawings):
    p = confronta(root, drawings, "metri", "millimetri")
    assert p.returncode == 1 and p.stdout == ""
    assert p.stderr.strip() == ("orbilla-dxf: errore: le due corse non sono nella stessa unita': 'metri/metri.json' "
                                "in metri, 'millimetri/millimetri.json' in millimetri; rifarne una nell'unita' "
                                "dell'altra")
    assert not os.path.exists(os.path.join(drawings, "confronto"))


def test_layers_pair_the_curves_of_a_drawing(root, drawings, epochs):
    """A drawing's curves have layers and no codes; against the list's, with
    codes and no layers, they pair by order, and say so."""
    p = confronta(root, drawings, "metri", os.path.join(drawings, "metri", "metri.json"), "--cartella", "stesso")
    assert p.returncode == 1 and "sono la stessa corsa" in p.stderr
    shutil.copytree(os.path.join(drawings, "metri"), os.path.join(drawings, "metri2"))
    p = confronta(root, drawings, "metri", "metri2", "--cartella", "strati")
    assert p.returncode == 0 and p.stderr == "", p.stderr
    assert read_json(os.path.join(drawings, "strati", "confronto.json"))["matched_by"] == "layer"
    p = confronta(root, drawings, "metri", epochs["A"], "--cartella", "ordine")
    assert p.returncode == 0
    assert read_json(os.path.join(drawings, "ordine", "confronto.json"))["matched_by"] == "order"
    assert p.stderr.splitlines() == [
        "Avviso: una delle due corse non dice l'unita' del disegno: il confronto la suppone la stessa",
        "Avviso: le curve non hanno codici ne' layer comuni e diversi tra loro: appaiate per ordine"]


@pytest.mark.parametrize("args, message", [
    (["prima.csv", "mossa"], "'prima.csv' non e' una corsa: dare la cartella di una corsa di adatta o il suo JSON "
                             "(NOME.json)"),
    (["vuota", "mossa"], "'vuota' non e' la cartella di una corsa: non contiene orbilla.txt"),
    (["prima/avvisi_corsa.json", "mossa"], "'prima/avvisi_corsa.json' non e' il JSON di una corsa (quello che scrive "
                                           "'orbilla-dxf esporta')"),
    (["prima", "mossa", "--cartella", "prima"], "'prima' e' la cartella della corsa 'prima/prima.json': scegliere "
                                                "un'altra cartella con --cartella"),
    (["prima", "mossa", "--livello", "0"], "argomento --livello: '0': il livello e' una percentuale oltre 0 e al piu' "
                                           "50"),
])
def test_refusals(root, epochs, args, message):
    folder = epochs["folder"]
    os.makedirs(os.path.join(folder, "vuota"), exist_ok=True)
    before = sorted(os.listdir(os.path.join(folder, "prima")))
    p = confronta(root, folder, *args)
    assert p.returncode in (1, 2) and p.stdout == ""
    assert message in p.stderr
    assert sorted(os.listdir(os.path.join(folder, "prima"))) == before
    assert not os.path.exists(os.path.join(folder, "confronto"))


def test_an_output_that_is_an_input_is_refused(root, epochs, tmp_path):
    """The JSON of B named confronto.json in the output folder."""
    shutil.copy(os.path.join(epochs["mossa"], "mossa.json"), tmp_path / "confronto.json")
    p = confronta(root, str(tmp_path), epochs["A"], "confronto.json", "--cartella", ".")
    assert p.returncode == 1
    assert "'./confronto.json' e' anche un file d'ingresso" in p.stderr
    with open(tmp_path / "confronto.json") as f:
        assert json.load(f)["input"] == "curve.dxf"


def test_batches_are_compared_label_by_label(epochs, tmp_path):
    """Each label of both batches compared into confronti/LABEL, the others
    listed with why; one failed run does not stop the rest."""
    from orbilla_dxf.batch.epoch_comparisons import compare_batches, summary_text
    earlier = {"s1": epochs["A"], "s2": epochs["A"], "s3": epochs["A"], "vecchia": epochs["A"],
               "rotta": os.path.join(epochs["folder"], "vuota")}
    this = {"s2": epochs["ferma"], "s1": epochs["mossa"], "s3": None, "nuova": epochs["mossa"],
            "rotta": epochs["mossa"]}
    os.makedirs(os.path.join(epochs["folder"], "vuota"), exist_ok=True)
    # An earlier comparison of s3, compared no more, and a file of the user's beside one of nuova's.
    for label in ("s3", "nuova"):
        os.makedirs(tmp_path / "confronti" / label)
        (tmp_path / "confronti" / label / "confronto.json").write_text("{}")
    (tmp_path / "confronti" / "nuova" / "note.txt").write_text("mia")
    rows = compare_batches(earlier, this, str(tmp_path), level=0.05)
    assert [(r.label, r.status, r.moved) for r in rows] == [
        ("s2", "compared", False), ("s1", "compared", True), ("s3", "not_compared", None),
        ("nuova", "only_this", None), ("rotta", "not_compared", None), ("vecchia", "only_earlier", None)]
    assert rows[2].error == "la corsa di questo lotto non e' riuscita"
    assert "non contiene orbilla.txt" in rows[4].error
    moved = read_json(tmp_path / "confronti" / "s1" / "confronto.json")
    assert (rows[1].parameter, rows[1].largest_z) == ("cx", moved["largest"]["z"])
    assert sorted(os.listdir(tmp_path / "confronti")) == ["nuova", "s1", "s2"]
    assert os.listdir(tmp_path / "confronti" / "nuova") == ["note.txt"]
    table = list(csv.DictReader(summary_text(rows).splitlines()))
    assert [(t["label"], t["moved"], t["folder"]) for t in table[:2]] == [
        ("s2", "false", os.path.join("confronti", "s2")), ("s1", "true", os.path.join("confronti", "s1"))]
    assert float(table[1]["largest_z"]) == moved["largest"]["z"]


def test_lotto_compares_each_label_with_the_earlier_batch(root, orbilla, epochs, tmp_path):
    """The earlier batch has s1 and s2 of epoch A and a section of its own;
    this one s1 moved beyond the noise, s2 as it was and a new section."""
    folder = str(tmp_path)
    for name in ("prima", "mossa"):
        shutil.copy(os.path.join(epochs["folder"], f"{name}.csv"), folder)
    with open(tmp_path / "autunno.csv", "w") as f:
        f.write("ingresso,etichetta,curva\nprima.csv,s1,3\nprima.csv,s2,3\nprima.csv,vecchia,3\n")
    with open(tmp_path / "primavera.csv", "w") as f:
        f.write("ingresso,etichetta,curva\nmossa.csv,s1,3\nprima.csv,s2,3\nmossa.csv,nuova,3\n")
    p = companion(root, ["lotto", "--elenco", "autunno.csv", "--cartella", "autunno", "--programma", orbilla], folder)
    assert p.returncode == 0, p.stderr
    p = companion(root, ["lotto", "--elenco", "primavera.csv", "--cartella", "primavera", "--confronta", "autunno",
                         "--programma", orbilla], folder)
    assert p.returncode == 0, p.stderr
    with open(tmp_path / "primavera" / "confronto.csv", newline="") as f:
        table = {t["label"]: t for t in csv.DictReader(f)}
    assert {k: (t["status"], t["moved"]) for k, t in table.items()} == {
        "s1": ("compared", "true"), "s2": ("compared", "false"), "nuova": ("only_this", ""),
        "vecchia": ("only_earlier", "")}
    moved = read_json(tmp_path / "primavera" / "confronti" / "s1" / "confronto.json")
    assert moved["run_a"]["path"] == os.path.join("autunno", "s1", "prima.json")
    assert (table["s1"]["parameter"], float(table["s1"]["largest_z"])) == ("cx", moved["largest"]["z"])
    still = read_json(tmp_path / "primavera" / "confronti" / "s2" / "confronto.json")
    assert all(r["difference"] == 0.0 for r in still["rows"])
    assert "1 con movimento significativo (s1)" in p.stdout
    # The index page links each compared label's page, saying whether it moved.
    with open(tmp_path / "primavera" / "indice.html", encoding="utf-8") as f:
        index = f.read()
    assert '<a href="confronti/s1/confronto.html">movimento significativo</a>' in index
    assert '<a href="confronti/s2/confronto.html">entro il rumore</a>' in index
    assert index.count("confronti/") == 2


@pytest.mark.parametrize("earlier, message", [
    ("altro", "'altro' non e' la cartella di un lotto: manca lotto.json o non si legge"),
    ("qui", "--confronta 'qui' e' la cartella di questo lotto: dare quella del lotto precedente"),
])
def test_lotto_refuses_what_is_no_earlier_batch_before_fitting(root, epochs, tmp_path, earlier, message):
    shutil.copy(os.path.join(epochs["folder"], "prima.csv"), tmp_path)
    os.makedirs(tmp_path / "altro")
    os.makedirs(tmp_path / "qui")
    with open(tmp_path / "qui" / "lotto.json", "w") as f:
        json.dump({"version": 1, "runs": []}, f)
    p = companion(root, ["lotto", "prima.csv", "--cartella", "qui", "--confronta", earlier], str(tmp_path))
    assert p.returncode == 1 and p.stderr == f"orbilla-dxf: errore: {message}\n"
    assert sorted(os.listdir(tmp_path / "qui")) == ["lotto.json"]
