"""Text input and output with the program's line and number conventions.

Input: CR LF, CR alone and LF alone each end a line; byte 26 ends the input;
bytes 0..32 and 127 separate numbers.  Output: every line ends with CR LF.
"""

from refnum import ZERO, parsereal, parsewhole

CR, LF, CTRLZ = 13, 10, 26


def _separator(byte):
    return byte <= 32 or byte == 127


class TextIn:
    def __init__(self, data):
        cut = data.find(bytes([CTRLZ]))
        self.data = data if cut < 0 else data[:cut]
        self.pos = 0

    @classmethod
    def openfile(cls, name):
        with open(name, 'rb') as f:
            return cls(f.read())

    def atend(self):
        return self.pos >= len(self.data)

    def _endline(self):
        """Consume the line end at pos, if any: CR LF, CR or LF."""
        d = self.data
        if self.pos < len(d) and d[self.pos] == CR:
            self.pos += 1
            if self.pos < len(d) and d[self.pos] == LF:
                self.pos += 1
        elif self.pos < len(d) and d[self.pos] == LF:
            self.pos += 1

    def readline(self):
        d = self.data
        start = self.pos
        while self.pos < len(d) and d[self.pos] not in (CR, LF):
            self.pos += 1
        text = d[start:self.pos]
        self._endline()
        return text

    def skipline(self):
        self.readline()

    def _token(self):
        d = self.data
        while self.pos < len(d) and _separator(d[self.pos]):
            self.pos += 1
        start = self.pos
        while self.pos < len(d) and not _separator(d[self.pos]):
            self.pos += 1
        return d[start:self.pos]

    def readreal(self):
        tok = self._token()
        return ZERO if not tok else parsereal(tok)

    def readint(self):
        tok = self._token()
        return 0 if not tok else parsewhole(tok)


class TextOut:
    """Collects lines; `text` is the exact bytes the file or console gets."""

    def __init__(self):
        self.parts = []

    def put(self, s):
        self.parts.append(s.encode('latin-1') if isinstance(s, str) else s)

    def endline(self):
        self.parts.append(b'\r\n')

    def line(self, s=''):
        self.put(s)
        self.endline()

    def text(self):
        return b''.join(self.parts)
