"""LibreCAD's print of a drawing, read back as a picture: dxf2pdf, headless,
prints it to PDF and pdftoppm turns the page into a PNG.

dxf2pdf can hang on a malformed file, so it runs under a timeout; it exits
0 even when it prints nothing, so the PDF must exist.

Not a test itself (no test_ prefix): the test_*.py scripts import it."""
import os
import subprocess

RESOLUTION = 100   # dpi of the page pictures


def librecad_env(home):
    """LibreCAD's environment, its settings in `home` (a new folder), so
    that a test leaves the user's alone."""
    os.chmod(home, 0o700)
    return dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home, XDG_RUNTIME_DIR=home,
                XDG_CONFIG_HOME=os.path.join(home, ".config"))


def printpdf(folder, path, options, env):
    """The page picture of LibreCAD's print of `path` (relative to
    `folder`), or None with why."""
    folder, name = os.path.split(os.path.join(folder, path))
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
