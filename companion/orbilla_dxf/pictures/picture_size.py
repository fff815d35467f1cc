"""The sizes of picture the companion makes, checked before anything is
drawn: a picture too small shows nothing, and one too large takes more
memory than a machine has (matplotlib holds four bytes per pixel, and more
while it writes the PNG)."""
from ..core.fault import Fault

MIN_SIDE = 100          # pixels, on either side
MAX_SIDE = 10000        # pixels, on either side
MAX_PIXELS = 40_000_000  # pixels in all: 160 MB of picture in memory


def check_picture_width(dpi: int, width: float) -> None:
    """The width alone, which the command line gives: refused at once."""
    if dpi < 1 or not width > 0:
        raise Fault("--dpi e --larghezza devono essere positivi")
    pixels = dpi * width
    if not MIN_SIDE <= pixels <= MAX_SIDE:
        raise Fault(f"--dpi {dpi} e --larghezza {width:g} danno un'immagine larga {pixels:.0f} pixel: "
                    f"deve esserlo fra {MIN_SIDE} e {MAX_SIDE}")


def check_picture_size(dpi: int, width: float, height: float) -> None:
    """The whole picture, `width` and `height` in inches at `dpi`."""
    check_picture_width(dpi, width)
    tall = dpi * height
    if not MIN_SIDE <= tall <= MAX_SIDE or dpi * width * tall > MAX_PIXELS:
        raise Fault(f"l'immagine sarebbe di {dpi * width:.0f} x {tall:.0f} pixel: ogni lato deve stare fra "
                    f"{MIN_SIDE} e {MAX_SIDE} pixel e l'immagine non superare {MAX_PIXELS // 1_000_000} milioni "
                    "di pixel; ridurre --dpi o --larghezza")
