"""The sizes of picture the companion makes, checked before anything is
drawn: a picture too small shows nothing, and one too large takes more
memory than a machine has (matplotlib holds four bytes per pixel, and more
while it writes the PNG)."""
from .guasto import Guasto

MINLATO = 100          # pixels, on either side
MAXLATO = 10000        # pixels, on either side
MAXPIXEL = 40_000_000  # pixels in all: 160 MB of picture in memory


def controllalarghezza(dpi: int, width: float) -> None:
    """The width alone, which the command line gives: refused at once."""
    if dpi < 1 or not width > 0:
        raise Guasto("--dpi e --larghezza devono essere positivi")
    pixels = dpi * width
    if not MINLATO <= pixels <= MAXLATO:
        raise Guasto(f"--dpi {dpi} e --larghezza {width:g} danno un'immagine larga {pixels:.0f} pixel: "
                     f"deve esserlo fra {MINLATO} e {MAXLATO}")


def controllaformato(dpi: int, width: float, height: float) -> None:
    """The whole picture, `width` and `height` in inches at `dpi`."""
    controllalarghezza(dpi, width)
    tall = dpi * height
    if not MINLATO <= tall <= MAXLATO or dpi * width * tall > MAXPIXEL:
        raise Guasto(f"l'immagine sarebbe di {dpi * width:.0f} x {tall:.0f} pixel: ogni lato deve stare fra "
                     f"{MINLATO} e {MAXLATO} pixel e l'immagine non superare {MAXPIXEL // 1_000_000} milioni "
                     "di pixel; ridurre --dpi o --larghezza")
