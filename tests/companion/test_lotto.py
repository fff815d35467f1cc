"""`orbilla-dxf lotto`: many adatta side by side, each in its own folder and
on processors of its own, with one summary that says what each run's own
JSON says and each failure's error line; its manifest, its split of one
drawing by layer and by block, its re-runs that skip what is done, and its
interruption, which leaves no orbilla running and a batch that a re-run
finishes."""
import csv
import json
import math
import os
import pty
import shutil
import signal
import subprocess

import ezdxf
import numpy as np
import pytest

from ellipse_model import onellipse
from fit_children import gone, script, sleeper, wait_for

LOTTO_TIMEOUT = 600


def lotto(root, cwd, *args, stdout=subprocess.PIPE, **kwargs):
    return subprocess.run([os.path.join(root, "companion", "orbilla-dxf"), "lotto", *args], cwd=cwd, stdout=stdout,
                          stderr=subprocess.PIPE, text=True, timeout=LOTTO_TIMEOUT, **kwargs)


def adatta(root, cwd, *args):
    return subprocess.run([os.path.join(root, "companion", "orbilla-dxf"), "adatta", *args], cwd=cwd,
                          capture_output=True, text=True, timeout=LOTTO_TIMEOUT)


def summary(folder):
    with open(os.path.join(folder, "lotto.json"), encoding="utf-8") as f:
        runs = json.load(f)["runs"]
    with open(os.path.join(folder, "lotto.csv"), encoding="utf-8", newline="") as f:
        rows = list(csv.DictReader(f))
    return runs, rows


def statuses(folder):
    return {r["label"]: r["status"] for r in summary(folder)[0]}


@pytest.fixture
def inputs(root, scratch):
    """Two copies of the two-curve example, and a file that is no drawing."""
    for name in ("nord.dxf", "sud.dxf"):
        shutil.copy(os.path.join(root, "examples", "duecurve.dxf"), os.path.join(scratch, name))
    with open(os.path.join(scratch, "rotto.dxf"), "w") as f:
        f.write("non e' un disegno\n")
    return scratch


def test_a_batch_sums_up_each_run_and_the_failure(orbilla, root, inputs):
    # orbilla itself, recording the processors each run was given.
    wrapper = script(os.path.join(inputs, "conta"),
                     f"grep Cpus_allowed_list /proc/self/status > {inputs}/$(basename \"$(dirname \"$PWD\")\").cpu\n"
                     f"exec {orbilla}\n")
    p = lotto(root, inputs, "*.dxf", "--programma", wrapper, "--cartella", "tutti")
    assert p.returncode == 1, p.stderr
    assert p.stderr == "orbilla-dxf: errore: 1 ingresso su 3 non riuscito: vedi tutti/lotto.csv\n"
    runs, rows = summary(os.path.join(inputs, "tutti"))
    assert [(r["input"], r["label"], r["folder"], r["status"]) for r in runs] == [
        ("nord.dxf", "nord", "nord", "riuscito"), ("rotto.dxf", "rotto", "rotto", "non riuscito"),
        ("sud.dxf", "sud", "sud", "riuscito")]
    # The failure's line is the one adatta alone gives.
    alone = adatta(root, inputs, "rotto.dxf", "--programma", orbilla)
    assert runs[1]["error"] == alone.stderr.strip() and alone.returncode == 1
    assert rows[1]["error"] == alone.stderr.strip() and rows[1]["rms"] == ""
    for run, row in ((runs[0], rows[0]), (runs[2], rows[2])):
        with open(os.path.join(inputs, "tutti", run["folder"], run["label"] + ".json")) as f:
            doc = json.load(f)
        assert run["rms"] == doc["rms"] and float(row["rms"]) == doc["rms"]
        for k in ("c", "cx", "cy", "rotation_deg_cw"):
            assert run["shared"][k] == doc["shared"][k] == float(row[k])
            assert run["shared_errors"][k] == doc["standard_errors"][k] == float(row[f"{k}_error"])
        assert [c["a"] for c in run["curves"]] == [c["a"] for c in doc["curves"]] == [float(row["a1"]),
                                                                                      float(row["a2"])]
        assert [c["a_error"] for c in run["curves"]] == doc["standard_errors"]["a"]
        assert run["optimum_verified"] is doc["optimum"]["verified"] is True and row["optimum_verified"] == "si"
    # Each run had its own processors, among lotto's.
    sets = []
    for name in ("nord", "sud"):
        with open(os.path.join(inputs, f"{name}.cpu")) as f:
            sets.append(set(expand(f.read().split()[1])))
    assert not sets[0] & sets[1] and sets[0] | sets[1] <= os.sched_getaffinity(0)
    with open(os.path.join(inputs, "tutti", "indice.html")) as f:
        page = f.read()
    assert 'href="nord/nord.html"' in page and 'href="sud/sud.html"' in page and "rotto/" not in page


def expand(cpus):
    """A processor list as the kernel writes it (0-2,5) as numbers."""
    out = []
    for part in cpus.split(","):
        low, _, high = part.partition("-")
        out += range(int(low), int(high or low) + 1)
    return out


MANIFEST_FAULTS = [
    ("ingresso,colore\nnord.dxf,rosso\n",
     "elenco.csv, riga 1, colonna 2: colonna 'colore' sconosciuta (ammesse: ingresso, etichetta, layer, punti, "
     "passo, dirada, colonne, curva, giri, sigma, blocchi, archi, scarta, scarta-curve)"),
    ("etichetta\nprima\n", "elenco.csv, riga 1: manca la colonna 'ingresso'"),
    ("ingresso,punti\nnord.dxf,40\nsud.dxf,tanti\n",
     "elenco.csv, riga 3, colonna 'punti': argomento --punti: 'tanti' non e' un numero intero"),
    ("ingresso,archi\nnord.dxf,forse\n", "elenco.csv, riga 2, colonna 'archi': 'forse': si scrive si o no"),
    ("ingresso,dirada\nnord.dxf,0\n", "elenco.csv, riga 2, colonna 'dirada': --dirada 0: K deve essere almeno 1"),
    ("ingresso,scarta-curve\nnord.dxf,si\n",
     "elenco.csv, riga 2, colonna 'scarta-curve': --scarta-curve vale solo con --scarta"),
    ("ingresso,etichetta\nnord.dxf,../fuori\n",
     "elenco.csv, riga 2: l'etichetta '../fuori' non puo' essere il nome di una cartella (niente '/', '\\', "
     "caratteri di controllo, ne' un punto all'inizio)"),
    ("ingresso,etichetta\nnord.dxf,estate\nsud.dxf,Estate\n",
     "elenco.csv, riga 3: l'etichetta 'Estate' e' gia' di elenco.csv, riga 2"),
    ("ingresso;etichetta\nnord.dxf;a;b\n", "elenco.csv, riga 2: 3 celle, l'intestazione ne ha 2"),
    ("ingresso\nmancante.dxf\n", "elenco.csv, riga 2: il file 'mancante.dxf' non esiste"),
    ("ingresso,punti,passo\nnord.dxf,40,2\n", "elenco.csv, riga 2, colonna 'passo': non ammesso insieme a 'punti'"),
]


@pytest.mark.parametrize("text, message", MANIFEST_FAULTS)
def test_a_faulty_manifest_is_refused_naming_file_line_and_column(root, inputs, text, message):
    with open(os.path.join(inputs, "elenco.csv"), "w") as f:
        f.write(text)
    p = lotto(root, inputs, "--elenco", "elenco.csv")
    assert (p.returncode, p.stderr) == (1, f"orbilla-dxf: errore: {message}\n")
    assert not os.path.exists(os.path.join(inputs, "lotto"))


COMMAND_LINE_FAULTS = [
    ([], "nessun ingresso: dare dei file, un modello di nomi o --elenco FILE.csv"),
    (["nord.dxf", "--elenco", "elenco.csv"], "--elenco e' gia' la lista degli ingressi: non dare anche dei file"),
    (["nord.dxf", "--processi", "0"], "--processi 0: serve almeno un processo"),
    # The command line's own value, not a row's.
    (["--elenco", "elenco.csv", "--dirada", "0"], "--dirada 0: K deve essere almeno 1"),
    (["nessuno*.dxf"], "nessun file corrisponde a 'nessuno*.dxf'"),
    (["nord.dxf", "manca.dxf"], "il file 'manca.dxf' non esiste"),
    (["nord.dxf", "sud.dxf", "--per-layer"], "--per-layer divide un solo disegno in famiglie: 2 ingressi dati"),
    (["nord.dxf", "--per-blocco"], "'nord.dxf': nessun blocco inserito nel disegno con curve da prendere"),
]


@pytest.mark.parametrize("args, message", COMMAND_LINE_FAULTS)
def test_a_wrong_command_line_is_refused_before_anything_runs(root, inputs, args, message):
    with open(os.path.join(inputs, "elenco.csv"), "w") as f:
        f.write("ingresso\nnord.dxf\n")
    p = lotto(root, inputs, *args)
    assert (p.returncode, p.stderr) == (1, f"orbilla-dxf: errore: {message}\n")
    assert not os.path.exists(os.path.join(inputs, "lotto"))


def test_a_manifest_row_gives_its_label_and_its_own_options(orbilla, root, inputs):
    # A spreadsheet's CSV in Italian, in a folder of its own: inputs relative to it.
    os.mkdir(os.path.join(inputs, "rilievi"))
    shutil.move(os.path.join(inputs, "nord.dxf"), os.path.join(inputs, "rilievi", "nord.dxf"))
    with open(os.path.join(inputs, "rilievi", "elenco.csv"), "w") as f:
        f.write("ingresso;etichetta;dirada\nnord.dxf;estate;\nnord.dxf;inverno;2\n")
    p = lotto(root, inputs, "--elenco", "rilievi/elenco.csv", "--dirada", "3", "--programma", orbilla)
    assert p.returncode == 0, p.stderr
    runs, _ = summary(os.path.join(inputs, "lotto"))
    assert [(r["input"], r["folder"], r["options"]["every"]) for r in runs] == [
        ("rilievi/nord.dxf", "estate", 3), ("rilievi/nord.dxf", "inverno", 2)]
    for folder, every in (("estate", 3), ("inverno", 2)):
        with open(os.path.join(inputs, "lotto", folder, "nord.json")) as f:
            # The example's curves have 40 and 55 points: one of every K kept.
            assert json.load(f)["npt"] == [math.ceil(40 / every), math.ceil(55 / every)]


# Two families of confocal ellipses: focal distance, centre, rotation (radians).
FAMILIES = {"ARCO1": (20.0, 100.0, 50.0, 0.3), "ARCO2": (35.0, -200.0, 400.0, -0.6)}
POINTS = {"ARCO1": (30, 40), "ARCO2": (35, 45)}


def family_curves(name, rng):
    c, cx, cy, th = FAMILIES[name]
    curves = []
    for k, n in enumerate(POINTS[name]):
        a = 2 * c + 15 * k
        b = math.sqrt(a * a - c * c)
        curves.append([(x + rng.normal(0, 0.01), y + rng.normal(0, 0.01))
                       for x, y in (onellipse(cx, cy, th, a, b, 2 * math.pi * i / n) for i in range(n))])
    return curves


@pytest.fixture
def families(scratch):
    """famiglie.dxf: each family on a layer of its name in the model space;
    blocchi.dxf: each family in a block of its name, referenced once, and a
    curve of the model space outside both."""
    rng = np.random.default_rng(5)
    layers, blocks = ezdxf.new("R2010"), ezdxf.new("R2010")
    for name in FAMILIES:
        block = blocks.blocks.new(name)
        for pts in family_curves(name, rng):
            layers.modelspace().add_lwpolyline(pts, close=True, dxfattribs={"layer": name})
            block.add_lwpolyline(pts, close=True)
        blocks.modelspace().add_blockref(name, (0, 0))
    blocks.modelspace().add_lwpolyline(family_curves("ARCO1", rng)[0], close=True)
    layers.saveas(os.path.join(scratch, "famiglie.dxf"))
    blocks.saveas(os.path.join(scratch, "blocchi.dxf"))
    return scratch


@pytest.mark.parametrize("option, drawing", [("--per-layer", "famiglie.dxf"), ("--per-blocco", "blocchi.dxf")])
def test_one_drawing_split_by_layer_or_block_gives_one_fit_per_family(orbilla, root, families, option, drawing):
    p = lotto(root, families, drawing, option, "--programma", orbilla)
    assert p.returncode == 0, p.stderr
    runs, _ = summary(os.path.join(families, "lotto"))
    assert [(r["label"], r["folder"], r["status"]) for r in runs] == [("ARCO1", "ARCO1", "riuscito"),
                                                                      ("ARCO2", "ARCO2", "riuscito")]
    stem = drawing[:-4]
    for run in runs:
        with open(os.path.join(families, "lotto", run["folder"], stem + ".json")) as f:
            doc = json.load(f)
        # The family's own curves, and none of the other's or of the model space beside the blocks.
        assert doc["npt"] == list(POINTS[run["label"]])
        c, cx, cy, _ = FAMILIES[run["label"]]
        assert abs(doc["shared"]["c"] - c) < 0.05 and abs(doc["shared"]["cx"] - cx) < 0.05 \
            and abs(doc["shared"]["cy"] - cy) < 0.05, doc["shared"]


def test_a_rerun_skips_what_is_done_and_redoes_what_changed(orbilla, root, inputs):
    os.remove(os.path.join(inputs, "rotto.dxf"))
    first = lotto(root, inputs, "nord.dxf", "sud.dxf", "--programma", orbilla)
    assert first.returncode == 0, first.stderr
    batch = os.path.join(inputs, "lotto")
    report = os.path.join(batch, "sud", "orbilla.txt")
    made = os.stat(report).st_mtime_ns
    again = lotto(root, inputs, "nord.dxf", "sud.dxf", "--programma", orbilla)
    assert again.returncode == 0 and statuses(batch) == {"nord": "saltato", "sud": "saltato"}, again.stderr
    assert os.stat(report).st_mtime_ns == made
    # A skipped run keeps the values and the times of the run that made it.
    assert summary(batch)[0][1]["rms"] is not None and summary(batch)[0][1]["times"] is not None
    # An input changed since is done again, and so is every one asked for differently.
    later = os.stat(report).st_mtime + 5
    os.utime(os.path.join(inputs, "nord.dxf"), (later, later))
    touched = lotto(root, inputs, "nord.dxf", "sud.dxf", "--programma", orbilla)
    assert touched.returncode == 0 and statuses(batch) == {"nord": "riuscito", "sud": "saltato"}
    thinned = lotto(root, inputs, "nord.dxf", "sud.dxf", "--dirada", "2", "--programma", orbilla)
    assert thinned.returncode == 0 and statuses(batch) == {"nord": "riuscito", "sud": "riuscito"}
    again = lotto(root, inputs, "nord.dxf", "sud.dxf", "--dirada", "2", "--programma", orbilla, "--sovrascrivi")
    assert again.returncode == 0 and statuses(batch) == {"nord": "riuscito", "sud": "riuscito"}
    assert os.stat(report).st_mtime_ns > made


def test_a_folder_that_is_no_batch_is_refused(root, inputs):
    os.mkdir(os.path.join(inputs, "lotto"))
    with open(os.path.join(inputs, "lotto", "mio.txt"), "w") as f:
        f.write("dell'utente\n")
    p = lotto(root, inputs, "nord.dxf")
    assert (p.returncode, p.stderr) == (1, "orbilla-dxf: errore: la cartella 'lotto' contiene dei file ma non e' "
                                           "di un lotto (manca lotto.json): sceglierne un'altra con --cartella "
                                           "o usarla comunque con --sovrascrivi\n")
    assert os.listdir(os.path.join(inputs, "lotto")) == ["mio.txt"]


def test_an_interrupted_batch_leaves_no_orbilla_and_a_rerun_finishes_it(orbilla, root, inputs):
    os.remove(os.path.join(inputs, "rotto.dxf"))
    shutil.copy(os.path.join(inputs, "nord.dxf"), os.path.join(inputs, "est.dxf"))
    program, record = sleeper(inputs)
    batch = os.path.join(inputs, "lotto")
    # Two at once: the third waits, and is left undone.
    proc = subprocess.Popen([os.path.join(root, "companion", "orbilla-dxf"), "lotto", "est.dxf", "nord.dxf",
                             "sud.dxf", "--processi", "2", "--programma", program], cwd=inputs,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        groups = [wait_for(record + name, lambda: proc.poll() is None) for name in ("est", "nord")]
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=LOTTO_TIMEOUT)
    finally:
        proc.kill()
    assert (proc.returncode, err.splitlines()[-1]) == (130, "orbilla-dxf: interrotto dal segnale SIGINT")
    assert all(gone(g) for g in groups)
    assert not os.path.exists(record + "sud")
    assert statuses(batch) == {"est": "interrotto", "nord": "interrotto", "sud": "interrotto"}
    # Each stopped run left its folder as it was: not there.
    assert sorted(os.listdir(batch)) == ["indice.html", "lotto.csv", "lotto.json"]
    p = lotto(root, inputs, "est.dxf", "nord.dxf", "sud.dxf", "--programma", orbilla)
    assert p.returncode == 0, p.stderr
    assert statuses(batch) == {"est": "riuscito", "nord": "riuscito", "sud": "riuscito"}


def page_row(label, status, rms, error=""):
    """A row of the summary as lotto.json holds it."""
    done = status == "riuscito"
    return {"input": f"{label}.dxf", "label": label, "folder": label, "status": status, "error": error,
            "rms": rms, "shared": {"c": 1.0, "cx": 2.0, "cy": 3.0, "rotation_deg_cw": 4.0} if done else None,
            "shared_errors": None, "curves": [{"a": 5.0, "a_error": 0.1}] if done else [], "warnings": [],
            "optimum_verified": True if done else None}


def test_the_index_page_sorts_by_a_click_and_filters_by_the_box(scratch):
    chromium = pytest.importorskip("interop.chromium")
    if chromium.executable() is None:
        pytest.skip("chromium is not installed (tools/setup.sh installs it)")
    from orbilla_dxf.batch.index_page import index_page
    # Sorted as text, 10 would come before 2.5: the RMS must sort as numbers.
    rows = [page_row("beta", "riuscito", 2.5), page_row("alfa", "riuscito", 10.0),
            page_row("rotto", "non riuscito", None, "orbilla-dxf: errore: illeggibile"),
            page_row("gamma", "riuscito", 0.75)]
    path = os.path.join(scratch, "indice.html")
    with open(path, "w", encoding="utf-8") as f:
        f.write(index_page(rows))
    shown = ("Array.from(document.querySelectorAll('#corse tbody tr')).filter(r => !r.hidden)"
             ".map(r => r.cells[0].textContent)")
    with chromium.Browser(width=1200, height=800) as b:
        b.load(path)
        assert b.evaluate(shown) == ["beta", "alfa", "rotto", "gamma"]
        assert b.evaluate("document.querySelector('a[href=\"alfa/alfa.html\"]') !== null")
        click = "document.querySelectorAll('#corse th')[{}].click()"
        b.evaluate(click.format(3))    # the RMS
        assert b.evaluate(shown) == ["gamma", "beta", "alfa", "rotto"]
        b.evaluate(click.format(3))
        assert b.evaluate(shown) == ["alfa", "beta", "gamma", "rotto"]
        b.evaluate(click.format(0))    # the label, as text
        assert b.evaluate(shown) == ["alfa", "beta", "gamma", "rotto"]
        b.evaluate("const box = document.getElementById('filtro'); box.value = 'NON RIUSC';"
                   "box.dispatchEvent(new Event('input'))")
        assert b.evaluate(shown) == ["rotto"]
        b.evaluate("box.value = ''; box.dispatchEvent(new Event('input'))")
        assert len(b.evaluate(shown)) == 4
        # Nothing the page needs comes from elsewhere.
        assert b.evaluate("performance.getEntriesByType('resource').length") == 0


def test_on_a_terminal_a_line_tells_the_runs_and_is_cleared(orbilla, root, inputs):
    os.remove(os.path.join(inputs, "rotto.dxf"))
    master, slave = pty.openpty()
    p = subprocess.Popen([os.path.join(root, "companion", "orbilla-dxf"), "lotto", "nord.dxf", "sud.dxf",
                          "--programma", orbilla], cwd=inputs, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:      # the terminal's other end closed: lotto has ended
            break
        if not data:
            break
        seen += data
    os.close(master)
    assert p.wait(timeout=LOTTO_TIMEOUT) == 0
    assert seen.startswith(b"\r\x1b[Korbilla-dxf: lotto: 0 di 2 fatti, 0 non riusciti, 2 in corso"), seen
    assert seen.endswith(b"\r\x1b[K") and b"\n" not in seen, seen


def test_the_installed_companion_runs_a_batch(orbilla, inputs):
    prefix = os.path.join(inputs, "prefisso")
    p = subprocess.run(["cmake", "--install", os.path.dirname(orbilla), "--prefix", prefix],
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stdout + p.stderr
    # Its fits find the package where it was installed, and orbilla beside it.
    p = subprocess.run([os.path.join(prefix, "bin", "orbilla-dxf"), "lotto", "nord.dxf", "sud.dxf"], cwd=inputs,
                       capture_output=True, text=True, timeout=LOTTO_TIMEOUT, env=dict(os.environ, PATH="/nonexistent"))
    assert p.returncode == 0, p.stderr
    assert statuses(os.path.join(inputs, "lotto")) == {"nord": "riuscito", "sud": "riuscito"}


def test_a_standard_output_that_cannot_be_written_stops_no_fit(orbilla, root, inputs):
    os.remove(os.path.join(inputs, "rotto.dxf"))
    with open("/dev/full", "w") as full:
        p = lotto(root, inputs, "nord.dxf", "sud.dxf", "--processi", "1", "--programma", orbilla, stdout=full)
    assert (p.returncode, p.stderr) == (1, "orbilla-dxf: errore: impossibile scrivere sullo standard output: "
                                           "disco pieno (i file del comando sono stati scritti)\n")
    assert statuses(os.path.join(inputs, "lotto")) == {"nord": "riuscito", "sud": "riuscito"}
