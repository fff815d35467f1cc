"""The web page of a run (orbilla-dxf pagina) in headless Chromium: it
loads from a file with nothing fetched from elsewhere, shows something, its
tables hold the numbers of the run's JSON export, and the pointer over a
known point shows that point's residual, before and after zooming.

The known point is found without the page's own arithmetic: its place is
the centre of the cross matplotlib drew for it (the k-th point of its layer
in orbilla.dxf is the k-th cross of that layer's path), and its curve,
number and residual come from the run's CSV export.

The layout is checked on the example's page and on that of 30 curves in
metres, each in windows of 1400 x 1000 and 800 x 600: no sideways scroll
(the correlation of 34 parameters scrolls in its own box), the readout of
the pointer's coordinates and of the point nearest it in view wherever the
page is scrolled beside the drawing, the pointer's coordinates and the
nearest point against the crosses' places and the CSV, the axis labels of a
zoomed view at the size of the figure's own and inside the window, and the
unit of every table."""
import csv
import json
import math
import os
import re

import ezdxf
import numpy as np
import pytest

import chromium
from picture import census
from runs import companion
from ellipse_model import toworld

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


def far_points(folder, table):
    """The far points of orbilla.dxf in `folder` in drawing order, and the
    rows of the CSV export `table`."""
    drawing = ezdxf.readfile(os.path.join(folder, "orbilla.dxf"))
    points = [(e.dxf.location.x, e.dxf.location.y) for e in drawing.modelspace().query("POINT") if e.dxf.layer == FAR]
    with open(table, newline="") as f:
        return points, list(csv.DictReader(f))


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
    points, table = far_points(page, os.path.join(page, "corsa.csv"))
    rows = {(round(float(r["x"]), 4), round(float(r["y"]), 4)): r for r in table}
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


# The layout, at the two window sizes a user meets: a page of 30 curves
# (its 34 x 34 correlation wider than any window) and the example's.
SIZES = [(1400, 1000), (800, 600)]


def thirty_curves(path, seed=3):
    """A drawing in metres of 30 curves of one confocal family, 16 noisy
    points each, at a surveyor's coordinates."""
    rng = np.random.default_rng(seed)
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 6
    msp = doc.modelspace()
    c, cx, cy, theta = 40.0, 1_520_000.0, 5_030_000.0, math.radians(20.0)
    for k in range(30):
        a = 50.0 + 12.0 * k
        t = np.sort(rng.uniform(0, 2 * math.pi, 16))
        pts = [toworld(cx, cy, theta, a * math.cos(u), math.sqrt(a * a - c * c) * math.sin(u)) for u in t]
        msp.add_lwpolyline([(x + rng.normal(0, 0.05), y + rng.normal(0, 0.05)) for x, y in pts])
    doc.saveas(path)


@pytest.fixture(scope="module")
def pages(root, orbilla, example_run, page, tmp_path_factory):
    """The page of each run by name, with its CSV and the unit its tables name."""
    top = str(tmp_path_factory.mktemp("trenta"))
    thirty_curves(os.path.join(top, "trenta.dxf"))
    p = companion(root, ["adatta", "trenta.dxf", "--programma", orbilla], top)
    assert p.returncode == 0, p.stderr
    folder = os.path.join(top, "trenta")
    return {"esempio": (os.path.join(page, "pagina.html"), os.path.join(page, "corsa.csv"), "unita' del disegno"),
            "trenta": (os.path.join(folder, "trenta.html"), os.path.join(folder, "trenta.csv"), "m")}


@pytest.fixture(scope="module", params=[(name, size) for name in ("esempio", "trenta") for size in SIZES],
                ids=lambda p: f"{p[0]}-{p[1][0]}x{p[1][1]}")
def shown(request, pages):
    """(browser, page name, its files) for one page in one window size."""
    name, (width, height) = request.param
    with chromium.Browser(width=width, height=height) as b:
        b.load(pages[name][0])
        assert b.evaluate("document.body.dataset.pronta") == "si"
        yield b, name, pages[name]


def rect(browser, selector):
    return browser.evaluate(f"(() => {{ const r = document.querySelector({json.dumps(selector)})"
                            ".getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })()")


def whole_view(browser):
    browser.evaluate("document.getElementById('vista-intera').click()")


def test_the_page_does_not_scroll_sideways(shown):
    browser = shown[0]
    width, client = browser.evaluate("[document.documentElement.scrollWidth, document.documentElement.clientWidth]")
    assert width <= client


def test_the_correlation_scrolls_in_its_own_box(shown):
    browser, name, _ = shown
    inner, box = browser.evaluate("(() => { const b = document.querySelector('.riquadro-correlazione'); "
                                  "return [b.scrollWidth, b.clientWidth]; })()")
    # 34 columns are wider than either window; the example's 6 fit.
    assert (inner > box) == (name == "trenta"), (inner, box)


# Where the page is scrolled to: its top, the drawing's middle at the
# window's, the drawing's bottom at the window's.
SCROLLS = {"top": "0", "middle": "(r.top + r.bottom) / 2 - innerHeight / 2", "bottom": "r.bottom - innerHeight"}


@pytest.mark.parametrize("scroll", SCROLLS)
def test_the_readout_stays_in_view_beside_the_drawing(shown, scroll):
    browser = shown[0]
    browser.evaluate("window.scrollTo(0, 0)")
    browser.evaluate("(() => { const r = document.querySelector('#disegno svg').getBoundingClientRect(); "
                     f"window.scrollTo(0, {SCROLLS[scroll]}); }})()")
    height = browser.evaluate("innerHeight")
    left, top, right, bottom = rect(browser, "#lettura")
    drawing = rect(browser, "#disegno svg")
    assert 0 <= top and bottom <= height + 0.5, (top, bottom, height)
    # Below the drawing's top, with most of the drawing above it in view.
    assert top > drawing[1] and top - max(drawing[1], 0) > 0.5 * min(drawing[3] - drawing[1], height - 100)


def cross_centres(browser, ks):
    """The centres in the viewport of the far points' crosses `ks`, as the
    page is scrolled now."""
    return browser.evaluate(f"(() => {{ const p = document.querySelector('#punti-{FAR} path'); "
                            "const v = p.getAttribute('d').match(/-?[0-9.]+(e[-+]?[0-9]+)?/g).map(Number); "
                            f"return {json.dumps(list(ks))}.map(k => {{ const s = new DOMPoint((v[8 * k] + "
                            "v[8 * k + 2]) / 2, v[8 * k + 1]).matrixTransform(p.getScreenCTM()); "
                            "return [s.x, s.y]; }); })()")


def point_map(browser, points):
    """Screen pixels to drawing units, from the crosses of the two far
    points farthest apart (the view keeps equal scales, Y up): the (X, Y)
    of a pixel (x, y), and the drawing units of a pixel."""
    i, j = max(((i, j) for i in range(len(points)) for j in range(i)),
               key=lambda ij: math.dist(points[ij[0]], points[ij[1]]))
    (a0, b0), (a1, b1) = cross_centres(browser, (i, j))
    unit = math.dist(points[i], points[j]) / math.dist((a0, b0), (a1, b1))
    (x0, y0) = points[i]
    return lambda x, y: (x0 + (x - a0) * unit, y0 - (y - b0) * unit), unit


def numbers(text):
    return [float(v) for v in re.findall(r"-?[0-9]+(?:\.[0-9]+)?(?:e[-+]?[0-9]+)?", text)]


@pytest.mark.parametrize("zoom", [0, 4], ids=["whole", "zoomed"])
def test_the_pointer_reads_out_its_coordinates_and_the_nearest_point(shown, zoom):
    browser, _, files = shown
    points, rows = far_points(os.path.dirname(files[0]), files[1])
    assert len(points) >= 2, "the runs have far points"
    whole_view(browser)
    cx, cy = centre_of(browser, 0)
    for _ in range(zoom):
        browser.wheel(cx, cy, -120)
    cx, cy = centre_of(browser, 0)
    to_drawing, per_pixel = point_map(browser, points)
    # A place between points, a few pixels off the first far point's cross.
    x, y = cx + 7.0, cy - 5.0
    browser.pointer(x, y)
    text = browser.evaluate("document.getElementById('coordinate').textContent")
    assert text.startswith("puntatore: X ") and text.endswith(f" ({files[2]})"), text
    got = numbers(text.split("(")[0])
    assert got == pytest.approx(to_drawing(x, y), abs=2 * per_pixel), text
    px, py = to_drawing(x, y)
    near = min(rows, key=lambda r: math.hypot(float(r["x"]) - px, float(r["y"]) - py))
    shown_point = browser.evaluate("document.getElementById('puntato').textContent")
    assert shown_point.startswith(f"curva {near['curve']}, punto {near['number']}: X {near['x']}, Y {near['y']}, "), \
        shown_point


def test_zoomed_axis_labels_keep_their_size_and_stay_in_view(shown):
    browser = shown[0]
    whole_view(browser)
    browser.evaluate("window.scrollTo(0, 0)")
    own = "getComputedStyle(document.getElementById('matplotlib.axis_1')).visibility"
    assert browser.evaluate(own) == "visible"
    assert browser.evaluate("document.querySelectorAll('.assi-vista text').length") == 0
    # matplotlib writes its texts as glyphs, a group each.
    sizes = browser.evaluate("Array.from(document.querySelectorAll('#matplotlib\\\\.axis_2 g[id^=\"text_\"]'), "
                             "t => t.getBoundingClientRect().height)")
    left, top, right, bottom = rect(browser, "#disegno svg")
    for _ in range(6):
        browser.wheel((left + right) / 2, (top + min(bottom, 500)) / 2, -120)
    assert browser.evaluate(own) == "hidden"
    labels = browser.evaluate("Array.from(document.querySelectorAll('.assi-vista text'), t => { "
                              "const r = t.getBoundingClientRect(); return [t.textContent, r.left, r.top, r.right, "
                              "r.bottom]; })")
    width, height = browser.evaluate("[document.documentElement.clientWidth, innerHeight]")
    readout = rect(browser, "#lettura")[1]
    values = [v for v in labels if not v[0].startswith(("X", "Y"))]
    assert len(values) >= 6 and {v[0][:1] for v in labels} >= {"X", "Y"}, labels
    for text, x0, y0, x1, y1 in labels:
        # The size of the figure's own tick labels, whatever the zoom.
        assert min(sizes) - 2 <= y1 - y0 <= max(sizes) + 4, (text, y1 - y0, sizes)
        assert 0 <= x0 and x1 <= width and 0 <= y0 and y1 <= min(height, readout + 0.5), (text, x0, y0, x1, y1)
    whole_view(browser)
    assert browser.evaluate(own) == "visible"


def test_every_table_gives_its_units(shown):
    browser, _, files = shown
    unit = files[2]
    heads = browser.evaluate("Array.from(document.querySelectorAll('table.curve'), t => "
                             "Array.from(t.rows[0].cells, c => c.textContent))")
    for head in heads:
        lengths = [h for h in head if h.startswith(("semiasse", "SQM", "rumore", "perimetro"))]
        assert lengths and all(h.endswith(f"({unit})") for h in lengths), head
    shared = browser.evaluate("Array.from(document.querySelectorAll('table.famiglia'), t => "
                              "Array.from(t.rows, r => Array.from(r.cells, c => c.textContent)))")
    for table in shared:
        if table[0][0] == "parametro":
            assert table[0][-1] == "unità"
            assert all(r[-1] == ("gradi" if r[0].startswith("Rotazione") else unit) for r in table[1:]), table
