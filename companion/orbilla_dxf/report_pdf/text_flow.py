"""Text laid out down A4 pages: headings, wrapped paragraphs, lists and
tables, a new page begun where the room runs out, a table's head written
again at the top of each page it continues on.

Widths are measured in the font the PDF embeds (matplotlib's own outline
of each string), so a line is broken where it would run into the margin,
not at a guessed count of characters. Every text is drawn as it is: a
warning that holds a dollar sign is not taken for mathematics."""
from collections.abc import Sequence
from dataclasses import dataclass
from functools import lru_cache

from matplotlib.figure import Figure
from matplotlib.font_manager import FontProperties
from matplotlib.lines import Line2D
from matplotlib.textpath import TextToPath

from .page_frame import BODY, BOTTOM, FONT, HEADING, HEIGHT, LEADING, LEFT, SMALL, TEXT_WIDTH, TOP, WIDTH, blank_page

GAP = 10.0            # points between two columns of a table
SMALLEST = 5.5        # a table too wide for the page is set down to this size
LIST_INDENT = 12.0


@lru_cache(maxsize=8)
def _font(size: float, bold: bool) -> FontProperties:
    return FontProperties(family=FONT, size=size, weight="bold" if bold else "normal")


_MEASURE = TextToPath()


@lru_cache(maxsize=4096)
def text_width(text: str, size: float, bold: bool = False) -> float:
    """The width in points of `text` set in the report's font."""
    if not text:
        return 0.0
    width, _, _ = _MEASURE.get_text_width_height_descent(text, _font(size, bold), ismath=False)
    return float(width)


def wrapped(text: str, width: float, size: float, *, bold: bool = False) -> list[str]:
    """`text` broken into lines no wider than `width` points, at spaces
    where there are any; a word wider than a line (a long path) is broken
    where it reaches the margin."""
    lines: list[str] = []
    for paragraph in text.split("\n"):
        line = ""
        for word in paragraph.split(" "):
            joined = f"{line} {word}" if line else word
            if text_width(joined, size, bold) <= width:
                line = joined
                continue
            if line:
                lines.append(line)
            while len(word) > 1 and text_width(word, size, bold) > width:
                cut = 1
                while text_width(word[:cut + 1], size, bold) <= width:
                    cut += 1
                lines.append(word[:cut])
                word = word[cut:]
            line = word
        lines.append(line)
    return lines


@dataclass(frozen=True)
class Table:
    """A table's head and rows of texts, each column aligned left ("l") or
    right ("r"); a head's cell may take several lines ("errore\nstandard"),
    so that a column is no wider than its numbers; `notes` go under it, in
    small print."""
    head: Sequence[str]
    rows: Sequence[Sequence[str]]
    align: str
    notes: Sequence[str] = ()


class Flow:
    """The pages made so far and the place on the last one where the next
    line goes (`y`, points from the page's bottom edge)."""

    def __init__(self) -> None:
        self.pages: list[Figure] = []
        self.y = 0.0
        self.new_page()

    def new_page(self) -> None:
        self.pages.append(blank_page())
        self.y = HEIGHT - TOP

    def room_for(self, height: float) -> None:
        """Begins a new page unless `height` points fit above the bottom
        margin (a page with nothing on it takes anything)."""
        if self.y - height < BOTTOM and self.y < HEIGHT - TOP:
            self.new_page()

    def text(self, x: float, text: str, size: float, *, bold: bool = False, align: str = "l") -> None:
        """One line at the place `y`, its left (or right) end at `x`."""
        self.pages[-1].text(x / WIDTH, self.y / HEIGHT, text, fontsize=size, family=FONT,
                            fontweight="bold" if bold else "normal", ha="left" if align == "l" else "right",
                            va="top", parse_math=False)

    def lines(self, texts: Sequence[str], size: float = BODY, *, bold: bool = False, indent: float = 0.0) -> None:
        for line in texts:
            self.room_for(size * LEADING)
            self.text(LEFT + indent, line, size, bold=bold)
            self.y -= size * LEADING

    def space(self, points: float = BODY * 0.6) -> None:
        if self.y < HEIGHT - TOP:
            self.y -= points

    def heading(self, text: str, size: float = HEADING) -> None:
        """A heading, kept on the page of the three lines that follow it."""
        self.space(size * 0.8)
        self.room_for(size * LEADING + 3 * BODY * LEADING)
        self.lines(wrapped(text, TEXT_WIDTH, size, bold=True), size, bold=True)
        self.y -= size * 0.2

    def paragraph(self, text: str, size: float = BODY) -> None:
        self.lines(wrapped(text, TEXT_WIDTH, size), size)
        self.space(size * 0.4)

    def bullets(self, items: Sequence[str], size: float = BODY) -> None:
        """A list, each item wrapped under its own first line."""
        for item in items:
            lines = wrapped(item, TEXT_WIDTH - LIST_INDENT, size)
            self.room_for(size * LEADING)
            self.text(LEFT, "•", size)
            self.lines(lines, size, indent=LIST_INDENT)
        self.space(size * 0.4)

    def table(self, table: Table, size: float = BODY) -> None:
        """The table at the largest size up to `size` at which it is no
        wider than the text; its head again on every page it runs onto."""
        widths = column_widths(table, size)
        while sum(widths) + GAP * (len(widths) - 1) > TEXT_WIDTH and size > SMALLEST:
            size = max(SMALLEST, size - 0.5)
            widths = column_widths(table, size)
        step = size * LEADING
        head = [cell.split("\n") for cell in table.head]
        head_rows = [[lines[i] if i < len(lines) else "" for lines in head] for i in range(max(map(len, head)))]
        self.room_for((len(head_rows) + 2) * step)
        self.table_head(head_rows, widths, table.align, size)
        for row in table.rows:
            if self.y - step < BOTTOM:
                self.new_page()
                self.table_head(head_rows, widths, table.align, size)
            self.table_row(row, widths, table.align, size)
        for note in table.notes:
            self.lines(wrapped(note, TEXT_WIDTH, SMALL), SMALL)
        self.space(size * 0.6)

    def table_head(self, rows: Sequence[Sequence[str]], widths: Sequence[float], align: str, size: float) -> None:
        """A head's lines, the last at the foot of each column's, and a rule under them."""
        for row in rows:
            self.table_row(row, widths, align, size, bold=True)
        self.rule()

    def table_row(self, cells: Sequence[str], widths: Sequence[float], align: str, size: float, *,
                  bold: bool = False) -> None:
        x = LEFT
        for cell, width, side in zip(cells, widths, align):
            self.text(x if side == "l" else x + width, cell, size, bold=bold, align=side)
            x += width + GAP
        self.y -= size * LEADING

    def rule(self) -> None:
        """A hairline under the line just written."""
        y = (self.y + 1.5) / HEIGHT
        self.pages[-1].add_artist(Line2D([LEFT / WIDTH, (WIDTH - LEFT) / WIDTH], [y, y], linewidth=0.4,
                                         color="#000000"))
        self.y -= 2.0


def column_widths(table: Table, size: float) -> list[float]:
    """Each column as wide as its widest cell, the head's lines in bold."""
    return [max([text_width(line, size, True) for line in h.split("\n")]
                + [text_width(row[k], size) for row in table.rows]) for k, h in enumerate(table.head)]
