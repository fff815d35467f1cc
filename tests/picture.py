"""Reading a picture back for the picture tests (the companion's and a
CAD program's): pixels by colour class, and the box that holds everything
not white.

Not a test itself (no test_ prefix): the test_*.py scripts import it."""
import matplotlib.image
import numpy

# Pixel classes by RGB in 0..1. Thin lines are anti-aliased into the white
# background, so a class is a hue with its blend towards white: black lines
# come out as neutral greys, red ones as pinks, and so on.
CLASSES = {
    "white": lambda r, g, b: (r > 0.95) & (g > 0.95) & (b > 0.95),
    "black": lambda r, g, b: (r < 0.6) & (abs(r - g) < 0.08) & (abs(r - b) < 0.08),
    "red": lambda r, g, b: (r > 0.9) & (g < 0.7) & (abs(g - b) < 0.08),
    "yellow": lambda r, g, b: (r > 0.9) & (g > 0.9) & (b < 0.7),
    "green": lambda r, g, b: (g > 0.9) & (r < 0.7) & (abs(r - b) < 0.08),
}


def census(path):
    """The picture's shape and its pixel count in each class."""
    img = matplotlib.image.imread(path)
    r, g, b = img[:, :, 0], img[:, :, 1], img[:, :, 2]
    return img.shape, {name: int(test(r, g, b).sum()) for name, test in CLASSES.items()}


# The pictures' palette, as the companion's figures use it, written out
# here (Okabe and Ito's colours) rather than imported.
PALETTE = {"vermillion": "#d55e00", "orange": "#e69f00", "blue": "#0072b2", "bluish green": "#009e73",
           "reddish purple": "#cc79a7"}


def shade_counts(path, colours=PALETTE, *, depth=0.5, tolerance=0.06):
    """The pixels of each colour of `colours`, or of its blend towards the
    white background at least `depth` of the way to the colour: an
    anti-aliased thin line is such a blend."""
    img = matplotlib.image.imread(path)[:, :, :3].astype(float)
    counts = {}
    for name, text in colours.items():
        c = numpy.array([int(text[i:i + 2], 16) / 255 for i in (1, 3, 5)])
        # How far along the line from white to the colour each pixel lies,
        # and how far it is from that line.
        t = ((1 - img) @ (1 - c)) / ((1 - c) @ (1 - c))
        off = numpy.abs(img - (1 - t[..., None] * (1 - c))).max(axis=2)
        counts[name] = int(((t >= depth) & (t <= 1 + tolerance) & (off <= tolerance)).sum())
    return counts


def inked(path):
    """The box (left, top, right, bottom, in pixels from the top left) of
    all pixels that are not white, or None for a blank picture."""
    img = matplotlib.image.imread(path)
    r, g, b = img[:, :, 0], img[:, :, 1], img[:, :, 2]
    rows, cols = numpy.nonzero(~CLASSES["white"](r, g, b))
    if len(rows) == 0:
        return None
    return int(cols.min()), int(rows.min()), int(cols.max()), int(rows.max())
