"""The web page of a run (orbilla-dxf pagina) in headless Chromium: it
loads from a file with nothing fetched from elsewhere, shows something, its
tables hold the numbers of the run's JSON export, and the pointer over a
known point shows that point's residual, before and after zooming.

The known point is found without the page's own arithmetic: its place is
the centre of the cross matplotlib drew for it (the k-th point of its layer
in orbilla.dxf is the k-th cross of that layer's path), and its curve,
number and residual come from the run's CSV export."""
import csv
import json
import os
import re

import ezdxf
import pytest

import chromium
from picture import census
from runs import companion

pytestmark = pytest.mark.skipif(chromium.executable() is None,
                                reason="chromium is not installed (tools/setup.sh installs it)")

FAR = "Maggiore_scarto_doppio"


@pytest.fixture(scope="module")
def page(root, example_run):
    """The example run with its page, its JSON and its CSV export."""
    for args in (["pagina", ".", "pagina.html"], ["esporta", ".", "corsa.json"], ["esporta", ".", "corsa.csv"]):
        p = companion(root, args, example_run)
        assert p.returncode == 0 and p.stderr == "", p.stderr
    return example_run


@pytest.fixture(scope="module")
def browser(page):
    with chromium.Browser(width=1200, height=1000) as b:
        b.call("Network.enable", session=True)
        b.load(os.path.join(page, "pagina.html"))
        assert b.evaluate("document.body.dataset.pronta") == "si"
        yield b


def test_nothing_is_fetched_but_the_file(page, browser):
    urls = [e["params"]["request"]["url"] for e in browser.events if e.get("method") == "Network.requestWillBeSent"]
    with open(os.path.join(page, "pagina.html"), encoding="utf-8") as f:
        text = f.read()
    assert all(u.startswith(("file:", "data:")) for u in urls), urls
    assert not re.search(r"""(src|href)\s*=\s*["']?(https?:|//)|url\(\s*["']?(https?:|//)|@import""", text)


def test_screenshot_shows_the_drawing(page, browser, tmp_path):
    browser.call("Runtime.evaluate", session=True, expression="window.scrollTo(0, 0)")
    shot = str(tmp_path / "pagina.png")
    browser.screenshot(shot)
    (height, width, _), counts = census(shot)
    assert (width, height) == (1200, 1000)
    # Text, ticks and near points in black on white; far and middle points
    # in vermillion and orange come out as neither.
    assert counts["white"] < 0.97 * width * height and counts["black"] > 2000, counts


def lookup(doc, key):
    for part in key.split("."):
        doc = doc[int(part)] if isinstance(doc, list) else doc[part]
    return doc


def test_table_values_are_the_json_ones(page, browser):
    with open(os.path.join(page, "corsa.json"), encoding="utf-8") as f:
        doc = json.load(f)
    cells = browser.evaluate("Array.from(document.querySelectorAll('td[data-chiave]'), "
                             "c => [c.dataset.chiave, c.textContent, c.dataset.valore ?? null])")
    keys = {key for key, _, _ in cells}
    # Every parameter and its error is in the page, each curve's axes and RMS.
    assert {"rms", "shared.c", "shared.cx", "shared.cy", "shared.rotation_deg_cw", "shared.rotation_deg_ccw",
            "standard_errors.c", "standard_errors.a.1", "curves.1.b", "curves.0.rms", "curves.0.eccentricity",
            "curves.1.perimeter", "derived_errors.1.area", "derived_errors.0.foci.1.0"} <= keys
    for key, text, full in cells:
        want = lookup(doc, key)
        if key.startswith(("standard_errors", "derived_errors")):
            assert float(full) == want, key
            assert float(text) == pytest.approx(want, rel=5e-3), key
        else:
            assert float(text) == want, key


def far_points(page):
    """The far points of orbilla.dxf in drawing order, and the CSV's rows by their coordinates."""
    points = [(e.dxf.location.x, e.dxf.location.y)
              for e in ezdxf.readfile(os.path.join(page, "orbilla.dxf")).modelspace().query("POINT")
              if e.dxf.layer == FAR]
    with open(os.path.join(page, "corsa.csv"), newline="") as f:
        rows = {(round(float(r["x"]), 4), round(float(r["y"]), 4)): r for r in csv.DictReader(f)}
    return points, rows


def centre_of(browser, k):
    """The centre in the viewport of the k-th cross of the far points' path,
    where matplotlib drew it (its horizontal arm is the path's 2k-th
    segment), scrolled into view."""
    where = (f"(() => {{ const p = document.querySelector('#punti-{FAR} path'); "
             "const v = p.getAttribute('d').match(/-?[0-9.]+(e[-+]?[0-9]+)?/g).map(Number); "
             f"const s = new DOMPoint((v[{8 * k}] + v[{8 * k + 2}]) / 2, v[{8 * k + 1}])"
             ".matrixTransform(p.getScreenCTM()); return [s.x, s.y]; })()")
    x, y = browser.evaluate(where)
    browser.evaluate(f"window.scrollBy(0, {y} - innerHeight / 2)")
    return browser.evaluate(where)


@pytest.mark.parametrize("zoom", [0, 3], ids=["whole", "zoomed"])
def test_pointer_over_a_point_shows_its_residual(page, browser, zoom):
    points, rows = far_points(page)
    assert points, "the example has far points"
    x, y = points[-1]
    row = rows[round(x, 4), round(y, 4)]
    browser.evaluate("document.getElementById('vista-intera').click()")
    width = "document.querySelector('#disegno svg').viewBox.baseVal.width"
    whole = browser.evaluate(width)
    cx, cy = centre_of(browser, len(points) - 1)
    for _ in range(zoom):
        browser.wheel(cx, cy, -120)
    assert browser.evaluate(width) == pytest.approx(whole * 0.8 ** zoom)
    # The point stays under the pointer while the view closes in on it.
    assert centre_of(browser, len(points) - 1) == pytest.approx((cx, cy), abs=1.0)
    browser.pointer(cx, cy)
    shown = browser.evaluate("document.getElementById('puntato').textContent")
    assert shown == (f"curva {row['curve']}, punto {row['number']}: X {row['x']}, Y {row['y']}, "
                     f"scarto {row['residual']} (oltre 2 SQM)")
