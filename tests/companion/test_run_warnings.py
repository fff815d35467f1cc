"""Everything adatta said, said everywhere: each warning of a run (the
estimate's, orbilla's, the check's, the verification's, the rounds') is in
adatta's summary, in the JSON and on the page, in the same words, once
each; pagina and esporta run alone on the folder say the same from the
record adatta keeps. On the shipped drawing with mis-clicks and a frame
(examples/make_sviste.py) and on the clean two-curve example.

Also the console as a pipe sees it: what was taken from the inputs comes
at once, line by line, and survives a Ctrl-C."""
import html
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading

import pytest

from runs import companion

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from make_sviste import MISCLICKS  # noqa: E402

# The summary's heading of each source, as a user reads it.
HEADINGS = {"della stima": "estimate", "di orbilla": "orbilla", "dei controlli": "check",
            "della verifica": "verification"}


def adatta(root, cwd, name, *args):
    shutil.copy(os.path.join(root, "examples", name), cwd)
    return companion(root, ["adatta", name, *args], str(cwd))


@pytest.fixture(scope="module")
def runs(root, orbilla, tmp_path_factory):
    """adatta on the drawing with blunders and on the clean one, each in a folder of its own."""
    out = {}
    for name in ("sviste.dxf", "duecurve.dxf"):
        where = tmp_path_factory.mktemp(name.split(".")[0])
        p = adatta(root, where, name, "--programma", orbilla)
        assert p.returncode == 0, p.stderr
        out[name] = (p, where / name.split(".")[0])
    return out


def summary_warnings(stdout):
    """(source, text) of each warning the summary lists under its headings."""
    found, source = [], None
    for line in stdout.splitlines():
        m = re.fullmatch(r"Avvisi (.+): (nessuno|\d+)", line)
        if m:
            source = HEADINGS[m.group(1)]
            continue
        if source is not None and line.startswith("  "):
            found.append((source, line[2:]))
        else:
            source = None
    return found


def page_warnings(path):
    """The texts of the page's list of warnings, or None where it says there are none."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("<h2>Avvisi</h2>"):]
    section = section[:section.index("<h2>", 4)]
    if "<p>Nessun avviso.</p>" in section:
        assert "<li>" not in section
        return None
    return [html.unescape(t) for t in re.findall(r"<li>(.*?)</li>", section)]


def json_warnings(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    return doc, [(w["source"], w["text"]) for w in doc["run_warnings"]]


def test_every_warning_is_in_the_summary_the_json_and_the_page(runs):
    p, folder = runs["sviste.dxf"]
    said = summary_warnings(p.stdout)
    # Told on standard error: each also in the summary.
    told = [line[len("Avviso: "):] for line in p.stderr.splitlines()]
    assert told and set(told) <= {t for _, t in said}
    doc, listed = json_warnings(folder / "sviste.json")
    assert listed == said
    assert page_warnings(folder / "sviste.html") == [t for _, t in said]
    assert len(said) == len(set(said)), said
    # What the drawing holds: the four-point frame (curve 4), which the
    # estimate left out and the check names, and make_sviste.py's mis-clicks.
    sources = {t: s for s, t in said}
    assert sources["curva 4: ha solo 4 punti: lasciata fuori dalla stima, il suo semiasse viene dalla famiglia"] \
        == "estimate"
    assert [s for t, s in sources.items() if t.startswith("la curva 4 non sembra della famiglia: ")] == ["check"]
    suspects = f"{len(MISCLICKS)} punti sospetti"
    assert [s for t, s in sources.items() if t.startswith(suspects)] == ["check"]
    assert doc["standard_errors_with_suspects"] is True


def test_a_contaminated_fit_is_said_to_be_one_on_its_page(runs):
    for name, contaminated in (("sviste.dxf", True), ("duecurve.dxf", False)):
        _, folder = runs[name]
        with open(folder / name.replace(".dxf", ".html"), encoding="utf-8") as f:
            text = f.read()
        line = re.search(r"Gli errori standard sono quelli di un adattamento contaminato: vi restano ([^<]*)", text)
        assert (line is not None) == contaminated
        if contaminated:
            assert line.group(1).startswith(f"{len(MISCLICKS)} punti sospetti e la curva 4 che non sembra della "
                                            "famiglia")


def test_a_clean_run_warns_of_nothing_anywhere(runs):
    p, folder = runs["duecurve.dxf"]
    assert p.stderr == ""
    assert summary_warnings(p.stdout) == []
    assert [line for line in p.stdout.splitlines() if line.startswith("Avvisi ")] == [
        f"Avvisi {h}: nessuno" for h in HEADINGS]
    assert json_warnings(folder / "duecurve.json")[1] == []
    assert page_warnings(folder / "duecurve.html") is None


@pytest.mark.parametrize("command, output", [("pagina", "alone.html"), ("esporta", "alone.json")])
def test_pagina_and_esporta_alone_say_what_adatta_said(root, runs, command, output):
    p, folder = runs["sviste.dxf"]
    said = summary_warnings(p.stdout)
    q = companion(root, [command, ".", output], str(folder))
    assert q.returncode == 0, q.stderr
    if command == "pagina":
        assert page_warnings(folder / output) == [t for _, t in said]
    else:
        assert json_warnings(folder / output)[1] == said


def test_the_rounds_speak_only_of_the_last_rounds_curves(root, orbilla, tmp_path):
    p = adatta(root, tmp_path, "sviste.dxf", "--programma", orbilla, "--scarta", "--scarta-curve")
    assert p.returncode == 0, p.stderr
    folder = tmp_path / "sviste"
    rounds = p.stdout.splitlines()[-1]
    assert rounds.startswith("Giri: 2; ")
    # The frame (curve 4) is left out in round 2: the estimate's warning about it belongs to round 1 alone.
    assert "curva 4" not in p.stdout and p.stderr == ""
    assert json_warnings(folder / "sviste.json")[1] == [("rounds", rounds)]
    assert page_warnings(folder / "sviste.html") == [rounds]
    first = json_warnings(folder / "giro1" / "sviste.json")[1]
    assert ("estimate", "curva 4: ha solo 4 punti: lasciata fuori dalla stima, il suo semiasse viene dalla "
            "famiglia") in first
    assert not [w for w in first if w[0] == "rounds"]


def test_piped_output_comes_line_by_line_and_survives_a_signal(root, runs, tmp_path):
    # An orbilla that never ends: the signal comes while adatta waits for it.
    blocked = tmp_path / "ferma"
    blocked.write_text("#!/bin/sh\nexec sleep 600\n")
    blocked.chmod(0o755)
    shutil.copy(os.path.join(root, "examples", "sviste.dxf"), tmp_path)
    p = subprocess.Popen([os.path.join(root, "companion", "orbilla-dxf"), "adatta", "sviste.dxf", "--programma",
                          str(blocked)], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    watchdog = threading.Timer(120, p.kill)
    watchdog.start()
    try:
        seen = []
        while not seen or not seen[-1].startswith("Entita' saltate"):
            line = p.stdout.readline()
            assert line, seen
            seen.append(line)
        # Read from the pipe while adatta still runs, not flushed at its end.
        assert p.poll() is None
        p.send_signal(signal.SIGINT)
        rest, err = p.communicate()
    finally:
        watchdog.cancel()
    assert p.returncode == 128 + signal.SIGINT
    assert err == "orbilla-dxf: interrotto dal segnale SIGINT\n"
    # What was printed is kept; no file is said to be written, and none is.
    assert rest == ""
    full, _ = runs["sviste.dxf"]
    assert full.stdout.startswith("".join(seen))
    assert not (tmp_path / "sviste").exists()


def rewrite(path, old, new):
    path.write_text(path.read_text().replace(old, new))


@pytest.mark.parametrize("spoil, kept", [
    (lambda folder: None, True),
    # orbilla run again by hand: the record is of another report.
    (lambda folder: (folder / "orbilla.txt").write_text("another run\n"), False),
    (lambda folder: (folder / "avvisi_corsa.json").write_text('{"version": 1, "report_sha'), False),
    (lambda folder: rewrite(folder / "avvisi_corsa.json", '"version": 1', '"version": 2'), False),
    (lambda folder: rewrite(folder / "avvisi_corsa.json", '"check"', '"altro"'), False),
    (lambda folder: (folder / "avvisi_corsa.json").unlink(), False),
])
def test_a_record_is_taken_only_for_its_own_report(tmp_path, spoil, kept):
    from orbilla_dxf.core.run_warnings import RunWarning, read_record, write_record
    report = tmp_path / "orbilla.txt"
    report.write_text("a run\n")
    listed = [RunWarning("estimate", "curva 2: poche"), RunWarning("check", "3 punti sospetti, vedi sospetti.csv")]
    write_record(str(report), listed)
    spoil(tmp_path)
    assert read_record(str(report)) == (listed if kept else None)
