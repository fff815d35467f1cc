"""A real CAD program reads the drawings: LibreCAD's dxf2pdf prints
orbilla.dxf and the complete drawing of orbilla-dxf mostra to PDF, headless,
and pdftoppm turns each page into a picture that is read back pixel by
pixel.

- orbilla.dxf, printed with -a (fit to page), shows its lines in the layers'
  colours: black outlines, yellow axes, green construction lines.
- The complete drawing, printed with no option at all, must come out framed
  (the drawing in the middle of the page, filling it up to the margins in
  one direction) with every colour, red included: the far points are shown
  only as points, so red proves that the points are visible.
- The same for a drawing moved far from the origin and stretched upright,
  which printed as it is gives an empty page: the case a user meets.

dxf2pdf can hang on a malformed file, so it runs under a timeout; it exits
0 even when it prints nothing, so the PDF must exist.

Usage: test_librecad.py ORBILLA REPO_ROOT"""
import os
import subprocess
import sys

from pyharness import check, companion, exampledrawings, finish, scratch
from picture import census, inked

RESOLUTION = 100   # dpi of the page pictures


def printpdf(folder, name, options, env):
    """The page picture of LibreCAD's print of `name`, or None with why."""
    out = os.path.join(folder, "pdf")
    os.makedirs(out, exist_ok=True)
    pdf = os.path.join(out, name[:-4] + ".pdf")
    try:
        p = subprocess.run(["timeout", "-k", "10", "120", "librecad", "dxf2pdf", *options, "-t", out, name],
                           cwd=folder, env=env, capture_output=True, text=True, timeout=180)
    except subprocess.TimeoutExpired:
        return None, "dxf2pdf did not end"
    if not os.path.exists(pdf):
        return None, f"no PDF: status {p.returncode}, {p.stdout[-300:]}{p.stderr[-300:]}"
    stem = os.path.join(out, name[:-4])
    q = subprocess.run(["pdftoppm", "-png", "-r", str(RESOLUTION), "-singlefile", pdf, stem],
                       capture_output=True, text=True, timeout=120)
    if q.returncode != 0:
        return None, f"pdftoppm: {q.stderr}"
    return stem + ".png", ""


def main():
    binary, root = sys.argv[1], sys.argv[2]
    with scratch() as top:
        home = os.path.join(top, "home")
        os.mkdir(home, 0o700)
        # Its settings go to a home of its own: the test leaves the user's alone.
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home, XDG_RUNTIME_DIR=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        folder = exampledrawings(binary, root, top)
        for source in ("orbilla.dxf", "lontano.dxf"):
            p = companion(root, ["mostra", source, "completo_" + source], folder)
            check(p.returncode == 0, f"mostra {source}: {p.stderr}")

        # name, dxf2pdf options, colours that must appear, whether it must be framed
        cases = [
            ("orbilla.dxf", ["-a"], {"black", "yellow", "green"}, False),
            ("completo_orbilla.dxf", [], {"black", "red", "yellow", "green"}, True),
            ("completo_lontano.dxf", [], {"black", "red", "yellow", "green"}, True),
        ]
        for name, options, colours, framed in cases:
            png, why = printpdf(folder, name, options, env)
            if not check(png is not None, f"{name}: {why}"):
                continue
            shape, counts = census(png)
            box = inked(png)
            if not check(box is not None, f"{name}: blank page"):
                continue
            for colour in sorted(colours):
                check(counts[colour] > 20, f"{name}: hardly any {colour} pixel: {counts}")
            if framed:
                height, width = shape[:2]
                left, topedge, right, bottom = box
                # 10 mm margins, less the half of a point's dot (2 mm, times the print
                # scale) that may stick out of the extents; the centre within 3 %.
                margin = 10 / 25.4 * RESOLUTION
                slack = 2.5 / 25.4 * RESOLUTION
                check(left >= margin - slack and topedge >= margin - slack and right <= width - margin + slack
                      and bottom <= height - margin + slack, f"{name}: drawing {box} outside the margins of {shape}")
                check(abs((left + right) - width) < 0.03 * width and abs((topedge + bottom) - height) < 0.03 * height,
                      f"{name}: drawing {box} not centred on {shape}")
                check(right - left > width - 2 * margin - 25 or bottom - topedge > height - 2 * margin - 25,
                      f"{name}: drawing {box} does not fill {shape}")

        # The fixture: the far drawing as it is leaves the page empty.
        png, why = printpdf(folder, "lontano.dxf", [], env)
        check(png is not None and inked(png) is None, f"lontano.dxf printed as it is is not blank: {why}")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
