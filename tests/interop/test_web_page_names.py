"""The web page of a surveyor's list in headless Chromium: a headerless
`Punto;Est;Nord;Codice` list (points 201..., curves coded 3 and 8, one
mis-click) goes through adatta, and the pointer over the mis-click must
show it by the list's own curve code and point number, the title and the
input line naming the list. Without its record the page's readout falls
back to running numbers (tests/interop/test_web_page.py)."""
import os
import random

import pytest

import chromium
from ellipse_model import ellipse
from runs import companion

pytestmark = pytest.mark.skipif(chromium.executable() is None,
                                reason="chromium is not installed (tools/setup.sh installs it)")

FAMILY = (25.0, 1520300.0, 5030200.0, -40.0)   # c, centre, rotation in degrees
WRONG = "215"          # on curve 3, moved 4 units off along Y


@pytest.fixture(scope="module")
def run(orbilla, root, tmp_path_factory):
    """The list fitted by adatta: its results' folder and the mis-click's row as written."""
    work = str(tmp_path_factory.mktemp("pagina_nomi"))
    rng = random.Random(7)
    rows, number = [], 201
    for code, a in (("3", 45.0), ("8", 65.0)):
        for x, y in ellipse(FAMILY, a, 30, rng, 0.01):
            if str(number) == WRONG:
                y += 4.0
            rows.append(f"{number};{x:.3f};{y:.3f};{code}".replace(".", ","))
            number += 1
    with open(os.path.join(work, "campagna.csv"), "w", newline="") as f:
        f.write("".join(row + "\r\n" for row in rows))
    p = companion(root, ["adatta", "campagna.csv", "--curva", "4", "--programma", orbilla], work)
    assert p.returncode == 0, p.stderr
    assert "senza intestazione: numero del punto = colonna 1, X = colonna 2, Y = colonna 3" in p.stdout, p.stdout
    return os.path.join(work, "campagna"), next(r for r in rows if r.startswith(WRONG + ";")).split(";")


def test_the_pointer_names_a_point_by_its_code_and_number(run):
    folder, (_, east, north, _) = run
    with chromium.Browser(width=1400, height=1000) as b:
        b.load(os.path.join(folder, "campagna.html"))
        assert b.evaluate("document.title") == "orbilla: campagna.csv"
        assert "campagna.csv" in b.evaluate("document.body.textContent")
        # The point's place in the viewport from its coordinates in the
        # page's data, as the page's script maps them; scrolled into view.
        where = f"""(() => {{
            const run = JSON.parse(document.getElementById("dati-punti").textContent);
            const svg = document.querySelector("#disegno svg");
            const i = run.nomi.indexOf("{WRONG}");
            const [sx, tx, sy, ty] = run.transform;
            const s = new DOMPoint(sx * parseFloat(run.x[i]) + tx, sy * parseFloat(run.y[i]) + ty)
                .matrixTransform(svg.getScreenCTM());
            return [s.x, s.y];
        }})()"""
        _, y = b.evaluate(where)
        b.evaluate(f"window.scrollBy(0, {y} - innerHeight / 2)")
        x, y = b.evaluate(where)
        b.pointer(x, y)
        shown = b.evaluate("document.getElementById('puntato').textContent")
    east, north = (float(v.replace(",", ".")) for v in (east, north))
    assert shown.startswith(f"curva 3, punto {WRONG}: X {east:.6f}, Y {north:.6f}, scarto "), shown
