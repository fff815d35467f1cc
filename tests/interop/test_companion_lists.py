"""orbilla-dxf prepara reads point lists as digitiser tools export them
(CSV or text, comma, semicolon, tab or blank separated, with or without a
header line, decimal comma where the separator allows it) and writes
orbilla's plain list (.txt) or, for several files, one drawing with a curve
per file; orbilla then recovers the family the points were drawn from.

The points are written with 4 decimals, as such tools do: the output must
hold exactly those values, in order.

Usage: test_companion_lists.py ORBILLA REPO_ROOT"""
import os
import random
import sys

import ezdxf

from pyharness import check, checkfamily, companion, ellipse, finish, fitfamily, readlines, scratch

FAMILY = (30.0, 120.0, 85.0, 25.0)
NOISE = 0.02
TOL, ROTTOL = 0.1, 0.5      # one arc of one curve pins the family less than several curves


def comma(v):
    return f"{v:.4f}".replace(".", ",")


def point(v):
    return f"{v:.4f}"


# name, header line (None: none), row format from the X and Y texts,
# number writer, line end
FORMATS = [
    ("virgola", "x,y", lambda x, y: f"{x},{y}", point, "\n"),
    ("puntoevirgola", "X;Y", lambda x, y: f"{x};{y}", comma, "\r\n"),
    ("tab", None, lambda x, y: f"{x}\t{y}", comma, "\n"),
    ("tabcolonne", "n\tz\tx\ty", lambda x, y: f"7\t0.5\t{x}\t{y}", point, "\n"),
    ("spazi", "# punti digitalizzati", lambda x, y: f"  {x}   {y}  ", comma, "\r\n"),
    ("virgolette", '"X","Y"', lambda x, y: f'"{x}","{y}"', comma, "\n"),
    ("puntoevirgolaz", "x;y;z", lambda x, y: f"{x};{y};12.5", point, "\n"),
]


def writelist(path, pts, header, row, number, end):
    lines = ([header] if header is not None else []) + [row(number(x), number(y)) for x, y in pts]
    with open(path, "w", newline="") as f:
        f.write("".join(line + end for line in lines))
    return [(float(point(x)), float(point(y))) for x, y in pts]


def plainlist(path):
    """orbilla's plain list read back: the count first, then X Y pairs."""
    lines = readlines(path)
    count = int(lines[0].split()[0])
    return count, [tuple(float(v) for v in line.split()[:2]) for line in lines[1:]]


def main():
    binary, root = sys.argv[1], sys.argv[2]
    rng = random.Random(5150)
    with scratch() as folder:
        for name, header, row, number, end in FORMATS:
            pts = ellipse(FAMILY, 60.0, 40, rng, NOISE, start=-1.0, span=4.5)
            want = writelist(os.path.join(folder, name + ".csv"), pts, header, row, number, end)
            p = companion(root, ["prepara", name + ".csv", name + ".txt"], folder)
            if not check(p.returncode == 0, f"{name}: companion status {p.returncode}: {p.stderr}"):
                continue
            check("40 punti" in p.stdout, f"{name}: summary {p.stdout}")
            count, got = plainlist(os.path.join(folder, name + ".txt"))
            check(count == 40 and got == want, f"{name}: list holds {count} points, {got[:2]}... against {want[:2]}...")
            rc, err, rep = fitfamily(binary, folder, name + ".txt", FAMILY, [60.0])
            if check(rc == 0, f"{name}: orbilla status {rc}: {err}"):
                checkfamily(name, rep, FAMILY, [60.0], TOL, ROTTOL)

        # Several lists, one separator each, make one drawing with a curve per file.
        axes = [45.0, 60.0, 75.0]
        names, wants = [], []
        for a, (name, header, row, number, end) in zip(axes, FORMATS):
            pts = ellipse(FAMILY, a, 30, rng, 0.05)
            names.append(f"curva{int(a)}.csv")
            wants.append(writelist(os.path.join(folder, names[-1]), pts, header, row, number, end))
        p = companion(root, ["prepara", *names, "tre.dxf"], folder)
        if check(p.returncode == 0, f"three lists: companion status {p.returncode}: {p.stderr}"):
            back = ezdxf.readfile(os.path.join(folder, "tre.dxf")).modelspace().query("POLYLINE")
            got = [[(v.dxf.location.x, v.dxf.location.y) for v in pl.vertices] for pl in back]
            check(got == wants, "three lists: the drawing's curves are not the three files in order")
            rc, err, rep = fitfamily(binary, folder, "tre.dxf", FAMILY, axes)
            if check(rc == 0, f"three lists: orbilla status {rc}: {err}"):
                checkfamily("three lists", rep, FAMILY, axes, TOL, ROTTOL)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
