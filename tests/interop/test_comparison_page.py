"""The page of two epochs compared (orbilla-dxf confronta) in headless
Chromium: it loads from its file with nothing fetched from elsewhere, says
first whether the section moved, in view on opening, its cells hold the
numbers of confronto.json, the rows of a movement stand out in colour and
no other does, and the page does not scroll sideways in a small window.

Epoch B is epoch A's points moved 0.05 in X, some fifty times the
centre's standard error of either run."""
import json
import math
import os
import random

import pytest

import chromium
from ellipse_model import onellipse
from runs import companion

pytestmark = pytest.mark.skipif(chromium.executable() is None,
                                reason="chromium is not installed (tools/setup.sh installs it)")


def write_list(path, dx):
    """Two curves of a family, 40 points each with noise 0.01, moved `dx` in X."""
    rng = random.Random(7)
    c, cx, cy, th = 30.0, 120.0, 85.0, math.radians(25.0)
    with open(path, "w") as f:
        f.write("x,y,curva\n")
        for code, a in (("S1", 50.0), ("S2", 70.0)):
            b = math.sqrt(a * a - c * c)
            for i in range(40):
                x, y = onellipse(cx, cy, th, a, b, 2 * math.pi * i / 40)
                f.write(f"{x + dx + rng.gauss(0, 0.01)!r},{y + rng.gauss(0, 0.01)!r},{code}\n")


@pytest.fixture(scope="module")
def compared(root, orbilla, tmp_path_factory):
    folder = str(tmp_path_factory.mktemp("confronto"))
    for name, dx in (("prima", 0.0), ("dopo", 0.05)):
        write_list(os.path.join(folder, f"{name}.csv"), dx)
        p = companion(root, ["adatta", f"{name}.csv", "--curva", "3", "--programma", orbilla], folder)
        assert p.returncode == 0, p.stderr
    p = companion(root, ["confronta", "prima", "dopo"], folder)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    with open(os.path.join(folder, "confronto", "confronto.json"), encoding="utf-8") as f:
        doc = json.load(f)
    assert doc["moved"]
    return os.path.join(folder, "confronto", "confronto.html"), doc


@pytest.fixture(scope="module", params=[(1400, 1000), (800, 600)], ids=["large", "small"])
def browser(request, compared):
    width, height = request.param
    with chromium.Browser(width=width, height=height) as b:
        b.call("Network.enable", session=True)
        b.load(compared[0])
        yield b


def test_nothing_is_fetched_but_the_file(browser):
    urls = [e["params"]["request"]["url"] for e in browser.events if e.get("method") == "Network.requestWillBeSent"]
    assert all(u.startswith(("file:", "data:")) for u in urls), urls


def test_the_verdict_is_in_view_on_opening(browser):
    top, text = browser.evaluate("(() => { const v = document.querySelector('p.verdetto'); "
                                 "return [v.getBoundingClientRect().bottom, v.textContent]; })()")
    assert top < browser.evaluate("innerHeight")
    assert text.startswith("Movimento significativo")
    assert browser.evaluate("document.documentElement.scrollWidth <= innerWidth")


def test_cells_are_the_json_ones(browser, compared):
    doc = compared[1]
    cells = browser.evaluate("Array.from(document.querySelectorAll('td[data-chiave]'), "
                             "c => [c.dataset.chiave, c.textContent, c.dataset.valore ?? null])")
    assert len(cells) == 6 * len(doc["rows"])
    for key, text, full in cells:
        _, k, name = key.split(".")
        want = doc["rows"][int(k)][name]
        if full is not None:
            assert float(full) == want, key
            assert float(text) == pytest.approx(want, rel=5e-3), key
        elif name in ("a", "b", "difference"):
            assert float(text) == want, key
        else:
            assert want is None and text == "-", key


def test_only_the_movement_stands_out(browser, compared):
    colours = browser.evaluate("Array.from(document.querySelectorAll('table.confronto tr'), "
                               "r => r.cells[0].tagName == 'TH' ? null : getComputedStyle(r.cells[0]).backgroundColor)")
    rows = compared[1]["rows"]
    shades = colours[1:]
    moved = {shades[k] for k, r in enumerate(rows) if r["moved"]}
    still = {shades[k] for k, r in enumerate(rows) if not r["significant"]}
    assert len(moved) == 1 and len(still) == 1 and moved != still, (moved, still)
    assert still == {"rgba(0, 0, 0, 0)"}
