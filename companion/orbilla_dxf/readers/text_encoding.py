"""How a text file is encoded, as far as the readers need to know: the
UTF-8 byte-order mark that some programs put first, and what no reader
here can take (UTF-16 or UTF-32, with or without their mark, a spreadsheet
saved as such, bytes that are no text), named for the user with what to
save the file as instead of a message full of NUL characters."""

UTF8_MARK = b"\xef\xbb\xbf"
# UTF-32's marks first: UTF-32 LE's begins with UTF-16 LE's.
MARKS = ((b"\xff\xfe\x00\x00", "UTF-32"), (b"\x00\x00\xfe\xff", "UTF-32"), (b"\xff\xfe", "UTF-16"),
         (b"\xfe\xff", "UTF-16"))
ZIP = b"PK\x03\x04"
# Enough of the start to tell the pattern of NUL bytes from chance.
SAMPLE = 4096
# Text in UTF-16 without a mark: a NUL in (nearly) every other byte, the
# other half (nearly) never NUL; a share, not all, as letters beyond
# Latin-1 have both bytes set.
NUL_SHARE = 0.9


def begins_with_utf8_mark(path: str) -> bool:
    with open(path, "rb") as f:
        return f.read(len(UTF8_MARK)) == UTF8_MARK


def wide_encoding(data: bytes) -> str | None:
    """'UTF-16' or 'UTF-32' when the start of `data` is text so encoded
    (either byte order, mark or not), else None."""
    for mark, name in MARKS:
        if data.startswith(mark):
            return name
    head = data[:SAMPLE]
    for width, name in ((4, "UTF-32"), (2, "UTF-16")):
        if len(head) < 2 * width:
            continue
        # Each byte place within a character: the share of NULs there.
        shares = [head[i::width].count(0) / len(head[i::width]) for i in range(width)]
        text = [i for i, share in enumerate(shares) if share <= 1 - NUL_SHARE]
        if len(text) == 1 and text[0] in (0, width - 1) and all(
                share >= NUL_SHARE for i, share in enumerate(shares) if i != text[0]):
            return name
    return None


def not_text(data: bytes) -> str | None:
    """Why `data` is no text a reader here takes, with what to do, or None."""
    wide = wide_encoding(data)
    if wide is not None:
        return f"sembra codificato in {wide}: salvarlo come testo UTF-8 o ASCII"
    if data.startswith(ZIP):
        return "e' un archivio ZIP (forse un foglio di calcolo .xlsx o .ods): esportarlo come CSV"
    if b"\x00" in data:
        return "contiene byte nulli, non e' un file di testo: salvarlo come testo UTF-8 o ASCII"
    return None
