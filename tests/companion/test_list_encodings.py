"""Lists and drawings as other programs save them: a UTF-8 byte-order mark
first is skipped where orbilla skips it too (a drawing, a list prepara
reads) and named where orbilla would stop on it (its own plain list given
to stima); a file in UTF-16 or UTF-32, with or without its mark, in either
byte order, a spreadsheet or bytes that are no text are refused in one
line that names what the file is, with no NUL character in it, and
nothing written."""
import io
import math

import ezdxf
import pytest

from capped import capped, listing, refusal
from runs import run

MARK = b"\xef\xbb\xbf"
ROWS = "".join(f"{100 + k * 0.5:.4f},{50 + (k % 7) * 0.25:.4f}\n" for k in range(12))
CSV = "Est,Nord\n" + ROWS
PLAIN = "12\n" + ROWS.replace(",", " ")


def drawing():
    doc = ezdxf.new("R2000")
    # Half an ellipse of axes 40 and 25: enough for stima and orbilla.
    doc.modelspace().add_lwpolyline([(100 + 40 * math.cos(k / 8), 50 + 25 * math.sin(k / 8)) for k in range(26)])
    out = io.StringIO()
    doc.write(out)
    return out.getvalue()


def refused(command, folder, args):
    before = listing(folder)
    line = refusal(capped(command, args, folder))
    assert "\\x00" not in line
    assert listing(folder) == before, "the folder changed"
    return line


@pytest.mark.parametrize("name, text, output", [
    ("lista.csv", CSV, "out.txt"),
    ("lista.txt", PLAIN, "out.txt"),
    ("disegno.dxf", drawing(), "out.dxf"),
])
def test_a_utf8_mark_is_skipped(companion_command, tmp_path, name, text, output):
    """Marked or not, the same points come out, byte for byte."""
    written = {}
    for mark in (b"", MARK):
        folder = tmp_path / ("con" if mark else "senza")
        folder.mkdir()
        (folder / name).write_bytes(mark + text.encode())
        p = capped(companion_command, ["prepara", name, output], folder)
        assert p.returncode == 0, p.stderr
        written[mark] = (folder / output).read_bytes()
    assert written[MARK] == written[b""]
    assert written[b""].count(b"\n") > 12


def test_a_marked_drawing_is_estimated_for_orbilla(companion_command, orbilla, tmp_path):
    """orbilla reads past the mark of a drawing, so stima's estimate is
    for a file it reads: the run ends normally."""
    (tmp_path / "disegno.dxf").write_text(drawing())
    p = capped(companion_command, ["prepara", "disegno.dxf", "curve.dxf"], tmp_path)
    assert p.returncode == 0, p.stderr
    (tmp_path / "segnato.dxf").write_bytes(MARK + (tmp_path / "curve.dxf").read_bytes())
    p = capped(companion_command, ["stima", "segnato.dxf", "stima.coe"], tmp_path)
    assert p.returncode == 0, p.stderr
    done = run(orbilla, str(tmp_path), ["stima.coe", ""])
    assert done.rc == 0, done.errtext
    assert "orbilla.dxf" in done.files


def test_a_marked_plain_list_is_refused_before_orbilla_stops_on_it(companion_command, tmp_path):
    (tmp_path / "lista.txt").write_bytes(MARK + PLAIN.encode())
    assert refused(companion_command, tmp_path, ["stima", "lista.txt", "stima.coe"]) == (
        "'lista.txt' comincia con il segno dell'ordine dei byte (BOM) di UTF-8, che orbilla legge come parte del "
        "numero dei punti: toglierlo, o farne una nuova lista con 'orbilla-dxf prepara lista.txt NUOVO.txt'")


WIDE = "sembra codificato in {}: salvarlo come testo UTF-8 o ASCII"
# name, bytes of the file, what the line says of it
UNREADABLE = [
    ("UTF-16 LE with its mark", "\ufeff" + CSV, "utf-16-le", WIDE.format("UTF-16")),
    ("UTF-16 BE with its mark", "\ufeff" + CSV, "utf-16-be", WIDE.format("UTF-16")),
    ("UTF-16 LE without a mark", CSV, "utf-16-le", WIDE.format("UTF-16")),
    ("UTF-16 BE without a mark", CSV, "utf-16-be", WIDE.format("UTF-16")),
    # A letter beyond Latin-1 sets both bytes of its character.
    ("UTF-16 LE with Greek letters", "Ε,Ν\n" + ROWS, "utf-16-le", WIDE.format("UTF-16")),
    ("UTF-32 LE with its mark", "\ufeff" + CSV, "utf-32-le", WIDE.format("UTF-32")),
    ("UTF-32 BE without a mark", CSV, "utf-32-be", WIDE.format("UTF-32")),
    ("a spreadsheet", b"PK\x03\x04\x14\x00\x06\x00" + bytes(range(256)), None,
     "e' un archivio ZIP (forse un foglio di calcolo .xlsx o .ods): esportarlo come CSV"),
    ("a NUL among the rows", CSV + "\x00\n", "ascii",
     "contiene byte nulli, non e' un file di testo: salvarlo come testo UTF-8 o ASCII"),
]


@pytest.mark.parametrize("text, encoding, what", [c[1:] for c in UNREADABLE], ids=[c[0] for c in UNREADABLE])
@pytest.mark.parametrize("command, name", [("prepara", "lista.csv"), ("stima", "lista.txt")])
def test_a_list_that_is_no_text_is_named(companion_command, tmp_path, text, encoding, what, command, name):
    data = text if encoding is None else text.encode(encoding)
    (tmp_path / name).write_bytes(data)
    output = "out.txt" if command == "prepara" else "stima.coe"
    assert refused(companion_command, tmp_path, [command, name, output]) == f"'{name}' {what}"


@pytest.mark.parametrize("encoding", ["utf-16", "utf-16-be", "utf-16-le"])
def test_a_drawing_in_utf16_is_named(companion_command, tmp_path, encoding):
    (tmp_path / "disegno.dxf").write_bytes(drawing().encode(encoding))
    assert refused(companion_command, tmp_path, ["prepara", "disegno.dxf", "out.dxf"]) == (
        "'disegno.dxf' sembra codificato in UTF-16: salvarlo come DXF ASCII o binario")


@pytest.mark.parametrize("data", [
    # Latin-1 text: one byte a character, no NUL anywhere.
    "Est;Nord\n100,5;50,25\n101,5;51,25\n".encode("latin-1"),
    # A binary drawing's start has NULs, but in no pattern of wide text.
    b"AutoCAD Binary DXF\r\n\x1a\x00" + bytes([0, 2, 83, 69, 67, 84, 73, 79, 78, 0]) * 50,
])
def test_one_byte_text_and_binary_drawings_are_not_taken_for_wide_text(data):
    from orbilla_dxf.readers.text_encoding import wide_encoding
    assert wide_encoding(data) is None
