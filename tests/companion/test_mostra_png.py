"""orbilla-dxf mostra, for a .png, draws orbilla.dxf on white with
orbilla's layers in the pictures' palette (far points vermillion, middle
ones orange, the ellipses blue, the axes reddish purple, the lines from the
foci bluish green, near points black) and any other layer in its own
colour (colour 7 black, not white on white; 1 red).

The picture is read back pixel by pixel: the colours present must be those
of the entities drawn, and no other. The legend is switched off so that
only entities put colour into the picture (the axes, their ticks and the
values box are black). Each picture is drawn once (cached); every check is
a test of its own."""
import functools
import os

import ezdxf
import pytest

from runs import companion
from picture import PALETTE, census, shade_counts

COLOURS = set(PALETTE) | {"red", "yellow", "green"}
# name, source, colours that must appear (the rest of COLOURS must not)
CASES = [
    ("example", "orbilla.dxf", {"vermillion", "orange", "blue", "bluish green", "reddish purple"}),
    ("ellipses and far points", "small.dxf", {"blue", "vermillion"}),
    ("one point", "single.dxf", {"vermillion"}),
    ("a layer of its own", "other.dxf", {"red"}),
]
NAMES = [c[0] for c in CASES]
PRESENT = [pytest.param(name, colour, id=f"{name}-{colour}") for name, _, present in CASES
           for colour in sorted(present)]
ABSENT = [pytest.param(name, colour, id=f"{name}-{colour}") for name, _, present in CASES
          for colour in sorted(COLOURS - present)]


def render(root, source, target, *extra):
    return companion(root, ["mostra", source, target, "--dpi", "60", "--senza-legenda", *extra],
                     os.path.dirname(target))


@pytest.fixture(scope="module")
def folder(example_run):
    """The example's run folder, with three small drawings beside orbilla.dxf:
    lines of ellipses and far points, one far point, and red points on a
    layer that is not orbilla's."""
    small = ezdxf.new("R12")
    msp = small.modelspace()
    for i in range(20):
        msp.add_line((i, 0), (i, 30), dxfattribs={"layer": "elisse", "color": 7})
        msp.add_point((i + 0.5, 15), dxfattribs={"layer": "Maggiore_scarto_doppio", "color": 1})
    small.saveas(os.path.join(example_run, "small.dxf"))
    single = ezdxf.new("R12")
    single.modelspace().add_point((3, 4), dxfattribs={"layer": "Maggiore_scarto_doppio", "color": 1})
    single.saveas(os.path.join(example_run, "single.dxf"))
    other = ezdxf.new("R12")
    for i in range(20):
        other.modelspace().add_point((i, i), dxfattribs={"layer": "rilievo", "color": 1})
    other.saveas(os.path.join(example_run, "other.dxf"))
    return example_run


@functools.cache
def drawn(root, folder, name):
    """mostra's run on a case, 6 inches wide, and its picture's census
    (None when it drew nothing)."""
    source = CASES[NAMES.index(name)][1]
    target = os.path.join(folder, source.replace(".dxf", ".png"))
    p = render(root, os.path.join(folder, source), target, "--larghezza", "6")
    ok = p.returncode == 0 and os.path.exists(target) and p.stderr == ""
    return p, (census(target)[0], {**census(target)[1], **shade_counts(target)}) if ok else None


def picture(root, folder, name):
    p, result = drawn(root, folder, name)
    assert result is not None, f"render failed {p.stderr[-500:]}"
    return result


def test_summary_names_what_was_drawn(root, folder):
    # The summary names what was drawn, so a user sees the classes.
    p = drawn(root, folder, "example")[0]
    assert "998 LINE su elisse" in p.stdout, p.stdout


@pytest.mark.parametrize("name", NAMES)
def test_mostra_draws_the_picture_silently(root, folder, name):
    p, result = drawn(root, folder, name)
    assert result is not None, f"status {p.returncode}, {p.stderr[-500:]}"


@pytest.mark.parametrize("name", NAMES)
def test_picture_width_is_6_inches_at_60_dpi(root, folder, name):
    assert picture(root, folder, name)[0][1] == 360


@pytest.mark.parametrize("name", NAMES)
def test_background_is_white(root, folder, name):
    counts = picture(root, folder, name)[1]
    assert counts["white"] > 0.5 * sum(counts.values()), counts


@pytest.mark.parametrize("name, colour", PRESENT)
def test_colour_of_the_entities_drawn_appears(root, folder, name, colour):
    counts = picture(root, folder, name)[1]
    assert counts[colour] > 0, counts


@pytest.mark.parametrize("name, colour", ABSENT)
def test_no_colour_of_entities_not_drawn(root, folder, name, colour):
    counts = picture(root, folder, name)[1]
    assert counts[colour] == 0, counts


def test_a_drawing_without_entities_is_refused_and_no_picture_written(root, folder):
    ezdxf.new("R12").saveas(os.path.join(folder, "empty.dxf"))
    p = render(root, os.path.join(folder, "empty.dxf"), os.path.join(folder, "empty.png"))
    assert p.returncode == 1, p.stderr
    assert not os.path.exists(os.path.join(folder, "empty.png"))
    assert "non ha entita' da mostrare" in p.stderr, p.stderr
