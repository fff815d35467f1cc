"""orbilla-dxf mostra, for a .png, draws orbilla.dxf on white with the
layers in their colours: colour 7 black (not white on white), 1 red,
2 yellow, 3 green.

The picture is read back pixel by pixel: the colours present must be those
of the entities drawn, and no other. The legend is switched off so that
only entities put colour into the picture.

Usage: test_mostra_png.py ORBILLA REPO_ROOT"""
import os
import sys

import ezdxf

from pyharness import check, companion, examplerun, finish, scratch
from picture import census

def render(root, source, target, *extra):
    return companion(root, ["mostra", source, target, "--dpi", "60", "--senza-legenda", *extra], os.path.dirname(target))


def main():
    binary, root = sys.argv[1], sys.argv[2]
    with scratch() as top:
        folder, _ = examplerun(binary, root, top)

        # A drawing with black lines and red points only: no yellow or green
        # may appear, and the black must be there.
        small = ezdxf.new("R12")
        msp = small.modelspace()
        for i in range(20):
            msp.add_line((i, 0), (i, 30), dxfattribs={"layer": "elisse", "color": 7})
            msp.add_point((i + 0.5, 15), dxfattribs={"layer": "Maggiore_scarto_doppio", "color": 1})
        small.saveas(os.path.join(folder, "small.dxf"))
        single = ezdxf.new("R12")
        single.modelspace().add_point((3, 4), dxfattribs={"layer": "Maggiore_scarto_doppio", "color": 1})
        single.saveas(os.path.join(folder, "single.dxf"))

        # name, source, colours that must appear, colours that must not
        cases = [
            ("example", "orbilla.dxf", {"black", "red", "yellow", "green"}, set()),
            ("black and red", "small.dxf", {"black", "red"}, {"yellow", "green"}),
            ("one point", "single.dxf", {"red"}, {"black", "yellow", "green"}),
        ]
        for name, source, present, absent in cases:
            target = os.path.join(folder, source.replace(".dxf", ".png"))
            p = render(root, os.path.join(folder, source), target, "--larghezza", "6")
            if name == "example":
                # The summary names what was drawn, so a user sees the classes.
                check("998 LINE su elisse" in p.stdout, f"summary line: {p.stdout!r}")
            if not check(p.returncode == 0 and os.path.exists(target) and p.stderr == "",
                         f"{name}: render failed {p.stderr[-500:]}"):
                continue
            shape, counts = census(target)
            check(shape[1] == 360, f"{name}: picture width {shape[1]} px, 6 in at 60 dpi")
            check(counts["white"] > 0.5 * sum(counts.values()), f"{name}: background not white: {counts}")
            for colour in sorted(present):
                check(counts[colour] > 0, f"{name}: no {colour} pixel: {counts}")
            for colour in sorted(absent):
                check(counts[colour] == 0, f"{name}: unexpected {colour} pixels: {counts}")

        # A drawing without entities cannot be rendered: an error, no picture.
        ezdxf.new("R12").saveas(os.path.join(folder, "empty.dxf"))
        p = render(root, os.path.join(folder, "empty.dxf"), os.path.join(folder, "empty.png"))
        check(p.returncode == 1 and not os.path.exists(os.path.join(folder, "empty.png"))
              and "non ha entita' da mostrare" in p.stderr, f"empty drawing: status {p.returncode}, {p.stderr}")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
