"""The fitted family in a copy of the user's own drawing: `adatta` on a
drawing, and `mostra orbilla.dxf --nel-disegno DRAWING` on its run, write
NAME_con_ellissi.dxf into the run's folder, with the drawing kept whole in
its version and the family on four layers of its own.

The user's drawing is made here (`user_drawings.py`) in four versions: the
DXF 2013 binary one is adatta's input, the R12, 2000 and 2018 ones are
copied by mostra from the same run. The reference is the original read
back with ezdxf and the run's JSON (esporta's values, which the copy must
carry), the ellipses computed from them here: b from a and c, the focal
axis turned clockwise by the rotation.

The run and the copies are made once for the file; every check is a test
of its own."""
import json
import math
import os

import ezdxf
import pytest
from ezdxf.lldxf.tagger import binary_tags_loader

from ellipse_model import signeddistance, toframe
from runs import companion
from user_drawings import CURVE_LAYER, user_drawing

# version, binary, made by (adatta or mostra)
VERSIONS = [("R2013", True, "adatta"), ("R12", False, "mostra"), ("R2000", False, "mostra"),
            ("R2018", False, "mostra")]
IDS = [v for v, _, _ in VERSIONS]
ELLIPSES, POINTS, AXES, VALUES = "ORBILLA_ELLISSI", "ORBILLA_FUOCHI", "ORBILLA_ASSI", "ORBILLA_VALORI"
LAYERS = {ELLIPSES: 6, POINTS: 1, AXES: 4, VALUES: 7}
# What any save of a drawing writes anew: the time of the save, the next
# free handle (beyond the entities added), a new identity of the version.
SAVE_STAMPS = {"$TDUPDATE", "$TDUUPDATE", "$HANDSEED", "$VERSIONGUID"}
CHAIN = 720   # segments of an ellipse drawn as LINEs


def drawing_name(version):
    return "rilievo.dxf" if version == "R2013" else f"rilievo_{version.lower()}.dxf"


@pytest.fixture(scope="module")
def made(orbilla, root, tmp_path_factory):
    """The run's folder and, by version, (the original's bytes before,
    the original's path, the copy's path, the process that wrote it)."""
    top = str(tmp_path_factory.mktemp("copies"))
    before = {}
    for version, binary, _ in VERSIONS:
        path = os.path.join(top, drawing_name(version))
        user_drawing(path, version, binary=binary)
        with open(path, "rb") as f:
            before[version] = f.read()
    p = companion(root, ["adatta", "rilievo.dxf", "--layer", CURVE_LAYER, "--programma", orbilla], top)
    assert p.returncode == 0, p.stderr
    folder = os.path.join(top, "rilievo")
    out = {}
    for version, _, by in VERSIONS:
        name = drawing_name(version)
        if by == "mostra":
            p = companion(root, ["mostra", "rilievo/orbilla.dxf", "--nel-disegno", name], top)
        copy = os.path.join(folder, name[:-4] + "_con_ellissi.dxf")
        out[version] = (before[version], os.path.join(top, name), copy, p)
    return folder, out


@pytest.fixture(scope="module")
def result(made):
    with open(os.path.join(made[0], "rilievo.json"), encoding="utf-8") as f:
        return json.load(f)


@pytest.fixture(scope="module")
def read(made):
    """(original, copy) as ezdxf reads them, by version, after asserting
    that the copy was written."""
    cache = {}

    def get(version):
        if version not in cache:
            _, original, copy, p = made[1][version]
            assert p.returncode == 0, p.stderr
            cache[version] = ezdxf.readfile(original), ezdxf.readfile(copy)
        return cache[version]
    return get


def on(doc, layer, kind=None):
    return [e for e in doc.modelspace() if e.dxf.layer == layer and (kind is None or e.dxftype() == kind)]


@pytest.mark.parametrize("version", IDS)
def test_the_copy_is_written_and_named(made, version):
    _, _, copy, p = made[1][version]
    assert p.returncode == 0 and p.stderr == "", p.stderr
    name = os.path.basename(copy)
    assert os.path.isfile(copy) and f"{name}: copia di '{drawing_name(version)}'" in p.stdout, p.stdout


def test_adatta_lists_the_copy_among_its_files(made):
    p = made[1]["R2013"][3]
    files = next(line for line in p.stdout.splitlines() if line.startswith("File: "))
    assert "rilievo_con_ellissi.dxf" in files.split(", ")


@pytest.mark.parametrize("version", IDS)
def test_the_original_is_untouched(made, version):
    before, original, _, _ = made[1][version]
    with open(original, "rb") as f:
        assert f.read() == before


@pytest.mark.parametrize("version", IDS)
def test_audit_finds_no_errors(made, version):
    # A reading of its own: the audit mends what it finds.
    auditor = ezdxf.readfile(made[1][version][2]).audit()
    assert not auditor.has_errors, [str(e) for e in auditor.errors][:3]


@pytest.mark.parametrize("version, binary", [(v, b) for v, b, _ in VERSIONS])
def test_the_version_and_the_format_are_kept(made, read, version, binary):
    original, copy = read(version)
    assert copy.dxfversion == original.dxfversion
    with open(made[1][version][2], "rb") as f:
        assert f.read(22).startswith(b"AutoCAD Binary DXF") == binary


def content(e, read_in):
    """What an entity or table entry holds: its attributes and, for a
    lightweight polyline, its vertices. A reference to what the reader made
    (a handle `read_in` or beyond: R12 stores no table's handle, no
    material, no plot style) is not the file's."""
    held = {name: value for name, value in e.dxf.all_existing_dxf_attribs().items()
            if not ((name == "owner" or name.endswith("_handle")) and int(value, 16) >= read_in)}
    if e.dxftype() == "LWPOLYLINE":
        held["vertices"] = [tuple(v) for v in e.get_points()]
    return held


def own_stamp(doc):
    """The handle of the library's own note of the last save, which every
    save by it rewrites (None in R12, which has no such note)."""
    meta = doc.rootdict.get("EZDXF_META") if doc.dxfversion > "AC1009" else None
    return None if meta is None else meta["WRITTEN_BY_EZDXF"].dxf.handle


@pytest.mark.parametrize("version", IDS)
def test_every_entity_of_the_original_is_kept_unchanged(read, version):
    """Entities, layers, line types, styles, blocks and their contents,
    objects: each of the original's, by handle, of the same type and with
    the same attributes."""
    original, copy = read(version)
    stamp = own_stamp(original)
    # What the reader makes on its own (an end marker of a polyline or
    # block reference, R12's tables and objects) takes handles beyond the file's.
    read_in = int(original.header["$HANDSEED"], 16)
    changed = []
    for handle, e in original.entitydb.items():
        if handle == stamp or int(handle, 16) >= read_in:
            continue
        kept = copy.entitydb.get(handle)
        if kept is None or kept.dxftype() != e.dxftype() or content(kept, read_in) != content(e, read_in):
            changed.append((handle, e.dxftype()))
    assert not changed and len(original.entitydb) > 40, changed[:5]


@pytest.mark.parametrize("version", IDS)
def test_the_originals_model_space_comes_first_in_its_order(read, version):
    original, copy = read(version)
    handles = [e.dxf.handle for e in original.modelspace()]
    assert [e.dxf.handle for e in copy.modelspace()][:len(handles)] == handles


def created(path):
    """$TDCREATE as the file holds it, read from its groups (the library
    sets it to the time it reads the file)."""
    with open(path, "rb") as f:
        data = f.read()
    tags = [(t.code, t.value) for t in binary_tags_loader(data)] if data.startswith(b"AutoCAD Binary DXF") else \
        [(int(c), v.strip()) for c, v in zip(*[iter(data.decode("latin-1").splitlines())] * 2)]
    return float(tags[tags.index((9, "$TDCREATE")) + 1][1])


@pytest.mark.parametrize("version", IDS)
def test_the_creation_date_is_the_originals(made, version):
    _, original, copy, _ = made[1][version]
    assert created(copy) == created(original)


@pytest.mark.parametrize("version", IDS)
def test_every_header_variable_is_kept(read, version):
    original, copy = read(version)
    # R12 has no identity of the drawing: the reader makes one up. It sets
    # the creation date to the time of reading (checked in the files above).
    made_up = {"$FINGERPRINTGUID", "$TDCREATE"} if version == "R12" else {"$TDCREATE"}
    differ = [name for name in original.header.varnames() if name not in SAVE_STAMPS | made_up
              and (name not in copy.header or copy.header[name] != original.header[name])]
    assert not differ, differ
    assert copy.header["$USERI1"] == 42


@pytest.mark.parametrize("version", IDS)
def test_the_new_layers_have_their_names_and_colours(read, version):
    original, copy = read(version)
    table = {layer.dxf.name: layer.color for layer in copy.layers}
    assert {name: table.get(name) for name in LAYERS} == LAYERS
    assert {layer.dxf.name for layer in copy.layers} == {layer.dxf.name for layer in original.layers} | set(LAYERS)


def fitted(result, k):
    """Curve k's ellipse from the JSON: centre, a, b, rotation (radians, clockwise)."""
    s, a = result["shared"], result["curves"][k]["a"]
    return (s["cx"], s["cy"]), a, math.sqrt(a * a - s["c"] ** 2), math.radians(s["rotation_deg_cw"])


def angle_apart(u, v):
    """How far apart two directions of an axis are, a half turn being none."""
    d = (u - v) % math.pi
    return min(d, math.pi - d)


@pytest.mark.parametrize("version", [v for v in IDS if v != "R12"])
def test_each_ellipse_is_the_fit(read, result, version):
    ellipses = on(read(version)[1], ELLIPSES)
    assert [e.dxftype() for e in ellipses] == ["ELLIPSE"] * len(result["curves"]) == ["ELLIPSE"] * 2
    for k, e in enumerate(ellipses):
        (cx, cy), a, b, theta = fitted(result, k)
        ux, uy, _ = e.dxf.major_axis
        assert tuple(e.dxf.center)[:2] == pytest.approx((cx, cy), rel=1e-12, abs=0)
        assert math.hypot(ux, uy) == pytest.approx(a, rel=1e-12)
        assert e.dxf.ratio == pytest.approx(b / a, rel=1e-12)
        # Clockwise in orbilla, counter-clockwise in the drawing.
        assert angle_apart(math.atan2(uy, ux), -theta) < 1e-12
        assert (e.dxf.start_param, e.dxf.end_param) == (0.0, pytest.approx(2 * math.pi, rel=1e-15))


def test_r12_has_each_ellipse_as_a_closed_chain_on_it(made, read, result):
    p = made[1]["R12"][3]
    assert f"DXF R12, che non ha ELLIPSE: 2 ellissi sono catene di {CHAIN} LINE" in p.stdout, p.stdout
    lines = on(read("R12")[1], ELLIPSES)
    assert {e.dxftype() for e in lines} == {"LINE"} and len(lines) == CHAIN * 2
    for k in range(2):
        chain = lines[k * CHAIN:(k + 1) * CHAIN]
        (cx, cy), a, b, theta = fitted(result, k)
        assert all(tuple(one.dxf.end) == tuple(two.dxf.start) for one, two in zip(chain, chain[1:] + chain[:1]))
        far = max(abs(signeddistance(a, b, *toframe(cx, cy, theta, e.dxf.start.x, e.dxf.start.y))) for e in chain)
        assert far < 1e-9 * a


@pytest.mark.parametrize("version", IDS)
def test_the_centre_and_foci_are_points_with_a_cross(read, result, version):
    copy = read(version)[1]
    s = result["shared"]
    want = [(s["cx"], s["cy"]), *map(tuple, result["curves"][0]["foci"])]
    points = [tuple(e.dxf.location)[:2] for e in on(copy, POINTS, "POINT")]
    assert points == [pytest.approx(p, rel=1e-12) for p in want]
    # Each cross: two lines through its point, one along X, one along Y.
    lines = on(copy, POINTS, "LINE")
    assert len(lines) == 6
    for (x, y), across, up in zip(want, lines[0::2], lines[1::2]):
        (x0, y0, _), (x1, y1, _) = across.dxf.start, across.dxf.end
        assert y0 == y1 == pytest.approx(y) and (x0 + x1) / 2 == pytest.approx(x) and x1 > x0
        (x0, y0, _), (x1, y1, _) = up.dxf.start, up.dxf.end
        assert x0 == x1 == pytest.approx(x) and (y0 + y1) / 2 == pytest.approx(y) and y1 > y0


@pytest.mark.parametrize("version", IDS)
def test_the_axes_span_the_largest_ellipse(read, result, version):
    lines = on(read(version)[1], AXES)
    (cx, cy), a, b, theta = fitted(result, 1)
    assert [e.dxftype() for e in lines] == ["LINE", "LINE"]
    for e, half, direction in zip(lines, (a, b), (-theta, math.pi / 2 - theta)):
        (x0, y0, _), (x1, y1, _) = e.dxf.start, e.dxf.end
        assert ((x0 + x1) / 2, (y0 + y1) / 2) == pytest.approx((cx, cy), rel=1e-12)
        assert math.hypot(x1 - x0, y1 - y0) == pytest.approx(2 * half, rel=1e-12)
        assert angle_apart(math.atan2(y1 - y0, x1 - x0), direction) < 1e-12


def test_the_values_are_the_jsons_with_their_errors_and_unit(read, result):
    text = "\n".join(e.plain_text() for e in on(read("R2013")[1], VALUES, "TEXT"))
    s, errors, derived = result["shared"], result["standard_errors"], result["derived_errors"]
    want = [f"{s[key]:.9f} ± {errors[key]:.3g} m" for key in ("c", "cx", "cy")]
    want.append(f"{s['rotation_deg_cw']:.9f} ± {errors['rotation_deg_cw']:.3g} gradi")
    for curve, error, more in zip(result["curves"], errors["a"], derived):
        want += [f"{curve['a']:.9f} ± {error:.3g} m", f"{curve['b']:.9f} ± {more['b']:.3g} m",
                 f"{curve['area']:.9f} ± {more['area']:.3g} m²",
                 f"{curve['perimeter']:.9f} ± {more['perimeter']:.3g} m"]
    want.append(f"Scarto quadratico medio {result['rms']:.9f} m")
    assert [w for w in want if w not in text] == [], text


def test_a_user_layer_of_the_same_name_is_left_alone(root, made, scratch):
    folder = made[0]
    path = os.path.join(scratch, "mio.dxf")
    user_drawing(path, "R2000", layers=("orbilla_ellissi", "ORBILLA_VALORI_2"))
    p = companion(root, ["mostra", os.path.join(folder, "orbilla.dxf"), "--nel-disegno", path], scratch)
    assert p.returncode == 0, p.stderr
    copy = ezdxf.readfile(os.path.join(folder, "mio_con_ellissi.dxf"))
    names = {layer.dxf.name for layer in copy.layers}
    assert {"orbilla_ellissi", "ORBILLA_VALORI_2"} | {f"{name}_3" for name in LAYERS} <= names
    assert not names & set(LAYERS) and len(on(copy, ELLIPSES + "_3", "ELLIPSE")) == 2
    assert "il disegno ha gia' layer con i nomi di orbilla" in p.stdout, p.stdout


# arguments after mostra (paths from the run's parent), what the one line says
REFUSALS = [
    (["rilievo/orbilla.dxf", "altro.dxf", "--nel-disegno", "rilievo_r2000.dxf"], "USCITA non vale con --nel-disegno"),
    (["rilievo/orbilla.dxf", "--nel-disegno", "rilievo_r2000.dxf", "--scarti"], "--scarti non vale"),
    (["rilievo/curve.dxf", "--nel-disegno", "rilievo_r2000.dxf"], "vuole il disegno orbilla.dxf di una corsa"),
    (["rilievo/orbilla.dxf", "--nel-disegno", "rilievo/orbilla.txt"], "vuole un disegno DXF"),
    (["rilievo/orbilla.dxf", "--nel-disegno", "manca.dxf"], "manca.dxf"),
]


@pytest.mark.parametrize("args, said", REFUSALS)
def test_a_refusal_writes_nothing(root, made, args, said):
    folder = made[0]
    top = os.path.dirname(folder)
    before = sorted(os.listdir(folder)), sorted(os.listdir(top))
    p = companion(root, ["mostra", *args], top)
    assert p.returncode == 1 and said in p.stderr and len(p.stderr.splitlines()) == 1, p.stderr
    assert (sorted(os.listdir(folder)), sorted(os.listdir(top))) == before


# c, rotation (degrees, clockwise), a: orbilla's form, which may put the
# long side across the focal axis; whether a true ELLIPSE can hold it
SHAPES = [(30.0, 25.0, 50.0, True), (5.0, -70.0, 3.0, True), (0.0, 10.0, 7.0, True), (4.0, 90.0, 4.0, False),
          (2.0, 0.0, -6.0, True)]


@pytest.mark.parametrize("c, degrees, a, true", SHAPES)
def test_an_ellipse_of_any_shape_lies_on_the_fits(c, degrees, a, true):
    """The entity drawn, sampled by the drawing library's own geometry (an
    ELLIPSE) or by its vertices (the chain), lies on orbilla's ellipse:
    semi-axes |a| along the focal axis and sqrt(|a^2 - c^2|) across it."""
    from orbilla_dxf.model.family import Family
    from orbilla_dxf.pictures.dxf_ellipse import add_ellipse
    cx, cy, theta = 12.5, -3.0, math.radians(degrees)
    msp = ezdxf.new("R2000").modelspace()
    assert add_ellipse(msp, Family(c, cx, cy, theta, (a,)), 0, {"layer": "x"}) == true
    if true:
        (e,) = msp
        points = [(v.x, v.y) for v in e.vertices([2 * math.pi * i / 37 for i in range(37)])]
    else:
        points = [(e.dxf.start.x, e.dxf.start.y) for e in msp]
        assert {e.dxftype() for e in msp} == {"LINE"} and len(points) == CHAIN
    along, across = abs(a), math.sqrt(abs(a * a - c * c))
    assert max(abs(signeddistance(along, across, *toframe(cx, cy, theta, x, y))) for x, y in points) < 1e-12 * along


def test_a_version_that_cannot_be_written_is_written_as_the_nearest(root, made, scratch):
    """A DXF R14 drawing (a DXF 2000 one relabelled, as the library writes
    neither R13 nor R14) is copied as DXF 2000, and the summary says so."""
    path = os.path.join(scratch, "vecchio.dxf")
    user_drawing(path, "R2000")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace("AC1015", "AC1014", 1))
    p = companion(root, ["mostra", os.path.join(made[0], "orbilla.dxf"), "--nel-disegno", path], scratch)
    assert p.returncode == 0, p.stderr
    assert "'" + path + "' e' DXF R14, che non si puo' scrivere: la copia e' DXF R2000" in p.stdout, p.stdout
    copy = ezdxf.readfile(os.path.join(made[0], "vecchio_con_ellissi.dxf"))
    assert copy.dxfversion == "AC1015" and len(on(copy, ELLIPSES, "ELLIPSE")) == 2


def test_each_drawing_input_gets_a_copy_of_its_own_name(orbilla, root, scratch):
    """Three drawings in one run: each gets its copy with the family of
    all, but for a later one whose copy would take an earlier one's name,
    of which one line tells."""
    for sub, seed in (("a", 1), ("b", 2)):
        os.makedirs(os.path.join(scratch, sub))
        user_drawing(os.path.join(scratch, sub, "rilievo.dxf"), "R2000", seed=seed)
    user_drawing(os.path.join(scratch, "altro.dxf"), "R2000", seed=3)
    p = companion(root, ["adatta", "a/rilievo.dxf", "b/rilievo.dxf", "altro.dxf", "--layer", CURVE_LAYER,
                         "--cartella", "fit", "--programma", orbilla], scratch)
    assert p.returncode == 0, p.stderr
    folder = os.path.join(scratch, "fit")
    assert sorted(n for n in os.listdir(folder) if n.endswith("_con_ellissi.dxf")) == \
        ["altro_con_ellissi.dxf", "rilievo_con_ellissi.dxf"]
    assert "b/rilievo.dxf: nessuna copia con le ellissi, rilievo_con_ellissi.dxf e' la copia di a/rilievo.dxf" \
        in p.stdout, p.stdout
    for name, source in (("rilievo_con_ellissi.dxf", "a/rilievo.dxf"), ("altro_con_ellissi.dxf", "altro.dxf")):
        copy = ezdxf.readfile(os.path.join(folder, name))
        original = ezdxf.readfile(os.path.join(scratch, source))
        # The drawings differ only in their points.
        assert [list(e.get_points()) for e in copy.modelspace().query("LWPOLYLINE")] == \
            [list(e.get_points()) for e in original.modelspace().query("LWPOLYLINE")]
        assert len(on(copy, ELLIPSES, "ELLIPSE")) == 6
