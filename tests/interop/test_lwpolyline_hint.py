"""A drawing whose curves are LWPOLYLINE entities, as current CAD programs
save 2D polylines, has no point to read: the run ends with fault 207, and
the fault report says how many LWPOLYLINE entities the drawing held and
that the curves must be saved as classic POLYLINE/VERTEX polylines (R12).
Drawings without points for another reason get no such hint.

Usage: test_lwpolyline_hint.py ORBILLA REPO_ROOT"""
import os
import sys

import ezdxf

from pyharness import FATAL, check, finish, readlines, run, scratch

def lwonly(doc):
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (10, 5), (20, 0)])
    msp.add_lwpolyline([(0, 10), (10, 15), (20, 10)], close=True)
    msp.add_lwpolyline([(1, 1), (2, 2)], format="xy")


def lwinblock(doc):
    # Only the one in model space is an entity of the drawing's ENTITIES
    # section; the two in the block definition are not counted.
    block = doc.blocks.new("PEZZO")
    block.add_lwpolyline([(0, 0), (1, 1)])
    block.add_lwpolyline([(0, 0), (1, 2)])
    doc.modelspace().add_lwpolyline([(0, 0), (3, 3)])
    doc.modelspace().add_blockref("PEZZO", (5, 5))


def emptypolyline(doc):
    # A POLYLINE without vertices is a curve without points: still nothing
    # to fit, and the LWPOLYLINE beside it is what the user meant.
    doc.modelspace().add_polyline2d([])
    doc.modelspace().add_lwpolyline([(0, 0), (3, 3)])


def linesonly(doc):
    doc.modelspace().add_line((0, 0), (1, 1))
    doc.modelspace().add_circle((0, 0), 4)


# name, version, builder, LWPOLYLINE count the hint must name (None: no
# hint), curves (polylines) read
CASES = [
    ("lwonly", "R2000", lwonly, 3, 0),
    ("lwinblock", "R2000", lwinblock, 1, 0),
    ("emptypolyline", "R2000", emptypolyline, 1, 1),
    ("linesonly", "R12", linesonly, None, 0),
    ("linesonly2000", "R2000", linesonly, None, 0),
]


def main():
    with scratch() as folder:
        for name, version, build, count, curves in CASES:
            doc = ezdxf.new(version)
            build(doc)
            doc.saveas(os.path.join(folder, name + ".dxf"))
            for suffix, crlf in (("", False), ("_crlf", True)):
                case = name + suffix
                path = os.path.join(folder, case + ".dxf")
                if crlf:
                    with open(os.path.join(folder, name + ".dxf"), "rb") as f:
                        data = f.read()
                    with open(path, "wb") as f:
                        f.write(data.replace(b"\n", b"\r\n"))
                for out in ("orbilla.txt", "orbilla.coe", "orbilla.dxf"):
                    if os.path.exists(os.path.join(folder, out)):
                        os.remove(os.path.join(folder, out))
                r = run(sys.argv[1], folder, [case + ".dxf", ""])
                rc, console, err = r.rc, r.out, r.errtext
                check(rc == 207, f"{case}: exit status {rc}, expected 207")
                check(console.endswith(FATAL), f"{case}: console ends {console[-100:]!r}")
                lines = err.splitlines()
                check(len(lines) == 1 and lines[0].startswith("Errore 207: nessun punto letto"),
                      f"{case}: fault report {err!r}")
                if count is None:
                    check("LWPOLYLINE" not in err, f"{case}: no LWPOLYLINE hint expected: {err!r}")
                else:
                    check(f" {count} entita' LWPOLYLINE" in err, f"{case}: hint must name {count}: {err!r}")
                    check("POLYLINE/VERTEX" in err and "R12" in err, f"{case}: hint must say how to save: {err!r}")
                # The fault comes after the point echo: the report exists and
                # shows the input, the fit's files do not.
                report = readlines(os.path.join(folder, "orbilla.txt"))
                counts = [ln for ln in report if ln.startswith("Numero punti letti curva ")]
                check(f"File ingresso {case}.dxf" in report and counts == [f"Numero punti letti curva {k:2d} 0"
                                                                           for k in range(1, curves + 1)],
                      f"{case}: report {report}")
                check(not os.path.exists(os.path.join(folder, "orbilla.coe"))
                      and not os.path.exists(os.path.join(folder, "orbilla.dxf")), f"{case}: no fit output expected")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
