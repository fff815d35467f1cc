"""A search that would end above the RMS it started from (by more than a
millionth of it) ends on the lowest point it evaluated instead, and says
so; one that ends below its start is left where it ended.

The fixture is two noise-free curves of 8 points of one family (centre
(40, -30), rotation 30 degrees), started from the family itself. With a
focal distance of 0.98 of the smaller axis, the search's first step on it
(a tenth of it) crosses that axis, and the search went on from there to an
RMS of about 0.75, 1500 times its start, while a and c of the smaller
curve swapped roles. At 0.80 of the axis it converges. The RMS of the
starting point (the typed values plus the program's start offset of
1.111e-05 on every parameter, the rotation in radians) and of the final
values is worked out here with the harness's own distance, not the
program's."""
import math
import os
import random
import re

import pytest

from ellipse_model import onellipse, signeddistance, toframe
from program_texts import Report, readlines
from runs import run, tempfolder

CENTRE, ROTATION, AXES = (40.0, -30.0), 30.0, (100.0, 130.0)
OFFSET = 1.111e-05
ABOVE = re.compile(r"Avviso: la ricerca e' finita con uno scarto \((\d+\.\d{9})\) maggiore di quello da cui e' "
                   r"partita \((\d+\.\d{9})\): i valori finali sono i migliori che ha valutato \(scarto "
                   r"(\d+\.\d{9})\), non un minimo")


def drawing(focus):
    rng = random.Random(7100)
    lines = ["  0", "SECTION", "  2", "ENTITIES"]
    th = math.radians(ROTATION)
    for a in AXES:
        b = math.sqrt(a * a - focus * focus)
        lines += ["  0", "POLYLINE"]
        for i in range(8):
            x, y = onellipse(*CENTRE, th, a, b, 2 * math.pi * (i + rng.uniform(-0.2, 0.2)) / 8)
            lines += ["  0", "VERTEX", " 10", "%.4f" % x, " 20", "%.4f" % y]
        lines += ["  0", "SEQEND"]
    lines += ["  0", "ENDSEC", "  0", "EOF"]
    return "\r\n".join(lines) + "\r\n"


def rms(focus, cx, cy, theta, axes, curves):
    total = [signeddistance(abs(a), math.sqrt(abs(a * a - focus * focus)), *toframe(cx, cy, theta, x, y)) ** 2
             for a, pts in zip(axes, curves) for x, y in pts]
    return math.sqrt(sum(total) / len(total))


@pytest.mark.parametrize("ratio, above", [(0.98, True), (0.80, False)], ids=["c/a 0.98", "c/a 0.80"])
def test_search_never_ends_above_its_start(orbilla, ratio, above):
    focus = ratio * AXES[0]
    with tempfolder({"ellittica.dxf": drawing(focus)}) as folder:
        answers = ["ellittica.dxf", str(CENTRE[0]), str(CENTRE[1]), str(ROTATION), repr(focus)]
        answers += [str(a) for a in AXES]
        r = run(orbilla, folder, answers)
        assert r.rc == 0, r.errtext
        rep = Report(readlines(os.path.join(folder, "orbilla.txt")))
        curves = [[(float(x), float(y)) for x, y in rep.echo[k]] for k in (1, 2)]
    start = rms(focus + OFFSET, CENTRE[0] + OFFSET, CENTRE[1] + OFFSET, math.radians(ROTATION) + OFFSET,
                [a + OFFSET for a in AXES], curves)
    f = rep.final
    final = rms(f["Distanza fuoco centro"], f["Delta X"], f["Delta Y"], math.radians(f["Rotazione in gradi"]),
                [f[("maggiore", 1)], f[("maggiore", 2)]], curves)
    # The report's 9 decimals and the harness's double precision.
    assert f["Scarto quadratico medio"] == pytest.approx(final, abs=2e-9)
    assert final <= start + 2e-9
    # Still the family drawn, not the one where the smaller curve's a and c
    # have swapped (c near 101.96 there).
    assert abs(f["Distanza fuoco centro"] - focus) < 1e-3
    warnings = r.errtext.splitlines()
    if above:
        assert len(warnings) == 1 and ABOVE.fullmatch(warnings[0]), warnings
        ended, started, lowest = (float(v) for v in ABOVE.fullmatch(warnings[0]).groups())
        assert started == pytest.approx(start, abs=2e-9) and lowest == f["Scarto quadratico medio"]
        assert ended > 100 * started
    else:
        assert warnings == []
