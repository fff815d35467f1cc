"""orbilla-dxf mostra, for a .dxf, makes orbilla.dxf a complete drawing for
CAD programs: a HEADER with the extents and a visible point display mode, a
LAYER table with each layer's colour, a page that frames the extents, and
the entities unchanged.

The reference is orbilla.dxf itself, read here as plain groups of lines
(not through ezdxf): its entities in order with layer, colour and
coordinates, their extents and each layer's colour. The complete drawing is
read with ezdxf, which must also find nothing to mend in it.

Usage: test_mostra_dxf.py ORBILLA REPO_ROOT"""
import os
import sys

import ezdxf

from pyharness import check, companion, exampledrawings, finish, scratch

COORDS = ("10", "20", "11", "21")


def entities(path):
    """(type, layer, colour, coordinates by group code) for every entity of
    a drawing that holds only an ENTITIES section."""
    with open(path) as f:
        lines = f.read().splitlines()
    pairs = [(lines[i].strip(), lines[i + 1]) for i in range(0, len(lines) - 1, 2)]
    out = []
    for code, value in pairs:
        if code == "0" and value in ("POINT", "LINE"):
            out.append([value, None, None, {}])
        elif out and code == "8":
            out[-1][1] = value
        elif out and code == "62":
            out[-1][2] = int(value)
        elif out and code in COORDS:
            out[-1][3][code] = float(value)
    return out


def extents(ents):
    xs = [v for e in ents for k, v in e[3].items() if k in ("10", "11")]
    ys = [v for e in ents for k, v in e[3].items() if k in ("20", "21")]
    return min(xs), min(ys), max(xs), max(ys)


def main():
    binary, root = sys.argv[1], sys.argv[2]
    with scratch() as top:
        folder = exampledrawings(binary, root, top)

        # source, page orientation expected
        for source, upright in (("orbilla.dxf", False), ("lontano.dxf", True)):
            target = "completo_" + source
            p = companion(root, ["mostra", source, target], folder)
            if not check(p.returncode == 0, f"{source}: status {p.returncode}: {p.stderr}"):
                continue
            want = entities(os.path.join(folder, source))
            doc = ezdxf.readfile(os.path.join(folder, target))
            auditor = doc.audit()
            check(not auditor.has_errors and not auditor.has_fixes,
                  f"{source}: audit {[str(e) for e in auditor.errors + auditor.fixes][:3]}")

            got = [[e.dxftype(), e.dxf.layer, e.dxf.color,
                    {"10": e.dxf.start.x, "20": e.dxf.start.y, "11": e.dxf.end.x, "21": e.dxf.end.y}
                    if e.dxftype() == "LINE" else {"10": e.dxf.location.x, "20": e.dxf.location.y}]
                   for e in doc.modelspace()]
            # 95 points, 2 axes, 2 x 2 construction lines, 2 x 499 outline segments
            check(len(want) == 1099, f"{source}: {len(want)} entities in the source")
            check(got == want, f"{source}: entities changed, first: "
                  f"{next((g, w) for g, w in zip(got, want) if g != w) if got != want else ''}")

            x0, y0, x1, y1 = extents(want)
            h = doc.header
            check(tuple(h["$EXTMIN"])[:2] == (x0, y0) and tuple(h["$EXTMAX"])[:2] == (x1, y1),
                  f"{source}: extents {h['$EXTMIN']} {h['$EXTMAX']} against {(x0, y0, x1, y1)}")
            side = max(x1 - x0, y1 - y0)
            # Modes 0 and 1 are a dot and nothing; the size is in drawing units
            # (negative would be a share of the screen).
            check(h["$PDMODE"] % 32 not in (0, 1) or h["$PDMODE"] >= 32, f"{source}: $PDMODE {h['$PDMODE']}")
            check(0.001 * side < h["$PDSIZE"] < 0.05 * side, f"{source}: $PDSIZE {h['$PDSIZE']}")

            colours = {}
            for kind, layer, colour, _ in want:
                colours.setdefault(layer, colour)
            table = {layer.dxf.name: layer for layer in doc.layers}
            for layer, colour in colours.items():
                entry = table.get(layer)
                if check(entry is not None, f"{source}: no layer {layer} in the table"):
                    check(entry.color == colour, f"{source}: layer {layer} colour {entry.color}, entities {colour}")
                    points = any(e[0] == "POINT" and e[1] == layer for e in want)
                    check((entry.dxf.lineweight >= 100) == points, f"{source}: layer {layer} weight")

            vport = doc.viewports.get("*Active")[0]
            check(abs(vport.dxf.center.x - (x0 + x1) / 2) < 1e-6 and abs(vport.dxf.center.y - (y0 + y1) / 2) < 1e-6
                  and vport.dxf.height >= y1 - y0, f"{source}: active view {vport.dxf.center} {vport.dxf.height}")

            # The page: paper = scale * model + origin puts the extents inside
            # the sheet, centred, filling it up to the margins in one direction.
            layout = doc.layouts.get("Layout1")
            w, ht = layout.dxf.paper_width, layout.dxf.paper_height
            check((ht > w) == upright and sorted((w, ht)) == [210.0, 297.0], f"{source}: page {w} x {ht}")
            s = h["$PSVPSCALE"]
            bx, by = h["$PINSBASE"][:2]
            px0, py0, px1, py1 = s * x0 + bx, s * y0 + by, s * x1 + bx, s * y1 + by
            check(px0 >= 9.999 and py0 >= 9.999 and px1 <= w - 9.999 and py1 <= ht - 9.999,
                  f"{source}: extents on paper ({px0}, {py0}) to ({px1}, {py1}) on {w} x {ht}")
            check(abs((px0 + px1) - w) < 1e-6 and abs((py0 + py1) - ht) < 1e-6, f"{source}: not centred")
            check(min(px0, py0) < 10.001, f"{source}: the extents do not fill the page")
            check(f"{len(want)} entita' su {len(colours)} layer" in p.stdout, f"{source}: summary {p.stdout}")

        # Any other drawing, such as one prepara wrote: its layer 0 is one
        # the complete drawing has already, and an entity coloured BYLAYER
        # or BYBLOCK gives its layer the source layer's colour.
        # layer, its colour in the source, the entity's colour (None: not set)
        layers = [("0", 3, None), ("A", 5, 256), ("B", 6, 1), ("C", 4, 0)]
        src = ezdxf.new("R2000")
        for k, (name, colour, own) in enumerate(layers):
            entry = src.layers.get(name) if src.layers.has_entry(name) else src.layers.add(name)
            entry.color = colour
            attribs = {"layer": name} if own is None else {"layer": name, "color": own}
            src.modelspace().add_line((k, 0), (k + 1, 2 * k + 1), dxfattribs=attribs)
        src.saveas(os.path.join(folder, "altro.dxf"))
        p = companion(root, ["mostra", "altro.dxf", "completo_altro.dxf"], folder)
        if check(p.returncode == 0, f"altro.dxf: status {p.returncode}: {p.stderr}"):
            doc = ezdxf.readfile(os.path.join(folder, "completo_altro.dxf"))
            table = {layer.dxf.name: layer.color for layer in doc.layers}
            want = {name: colour if own in (None, 0, 256) else own for name, colour, own in layers}
            check(all(table.get(name) == colour for name, colour in want.items()),
                  f"altro.dxf: layer colours {table} against {want}")
            check(len(doc.modelspace()) == len(layers), f"altro.dxf: {len(doc.modelspace())} entities")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
