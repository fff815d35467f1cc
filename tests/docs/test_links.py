"""Every relative link of the README, CONTRIBUTING.md and docs/*.md leads
somewhere: the file exists, and an #anchor names a heading of the Markdown
file it points into, as a Markdown renderer makes anchors of headings.

Links inside code (fenced blocks, `spans`) are text, not links, and a
heading inside a fenced block is no heading."""
import glob
import os
import re
from typing import Dict, List, Tuple

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
# [text](target) and ![alt](target); a target has no blanks, an optional
# title after one is dropped.
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")


def prose_lines(text: str) -> List[Tuple[int, str]]:
    """The lines outside fenced code blocks, numbered from 1, with inline code
    spans blanked out."""
    lines = []
    fenced = False
    for number, line in enumerate(text.split("\n"), start=1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            lines.append((number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)))
    return lines


def slug(heading: str) -> str:
    """The anchor a renderer makes of a heading: its text lower-cased, code
    marks and punctuation dropped, blanks turned into hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text: str) -> List[str]:
    """The anchors of a Markdown text's headings; a repeated heading gets -1,
    -2, ... as renderers number it."""
    seen: Dict[str, int] = {}
    found = []
    fenced = False
    for line in text.split("\n"):
        if FENCE.match(line):
            fenced = not fenced
            continue
        m = None if fenced else HEADING.match(line)
        if not m:
            continue
        base = slug(m.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.append(base if count == 0 else f"{base}-{count}")
    return found


def broken_links(path: str) -> List[str]:
    """Each relative link of the Markdown file at path that leads nowhere,
    as 'line N: target (why)'."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    broken = []
    for number, line in prose_lines(text):
        for m in LINK.finditer(line):
            target = m.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.IGNORECASE):
                continue
            name, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
            if not os.path.exists(dest):
                broken.append(f"line {number}: {target} (no file {os.path.relpath(dest, os.path.dirname(path))})")
                continue
            if not anchor:
                continue
            if not dest.endswith(".md") or os.path.isdir(dest):
                broken.append(f"line {number}: {target} (an anchor into a file that has no headings)")
                continue
            with open(dest, encoding="utf-8") as f:
                if anchor not in anchors(f.read()):
                    broken.append(f"line {number}: {target} (no heading #{anchor})")
    return broken


def documents() -> List[str]:
    names = ["README.md", "CONTRIBUTING.md"] + sorted(
        os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "docs", "*.md")))
    return names


@pytest.mark.parametrize("name", documents())
def test_every_relative_link_resolves(name):
    path = os.path.join(ROOT, name)
    assert os.path.isfile(path), f"{name} is missing"
    assert broken_links(path) == []


def test_the_documents_are_found():
    # The table of documents must not shrink to nothing unnoticed: the
    # front door and the rooms behind it.
    assert {"README.md", "CONTRIBUTING.md", "docs/guide.md", "docs/formats.md",
            "docs/architecture.md", "docs/performance.md"} <= set(documents())


# The checker itself, on small trees where the answer is known.
@pytest.mark.parametrize("page, other, expected", [
    ("[g](other.md)", "# T\n", []),
    ("[g](missing.md)", "# T\n", ["line 1: missing.md (no file missing.md)"]),
    ("![p](pics/a.png)", "", ["line 1: pics/a.png (no file pics/a.png)"]),
    ("[g](other.md#two-words)", "## Two words\n", []),
    ("[g](other.md#two-words)", "## Two wordz\n", ["line 1: other.md#two-words (no heading #two-words)"]),
    # Code marks, colons and dots drop out of an anchor.
    ("[g](other.md#orbillatxt-the-report)", "### `orbilla.txt`: the report\n", []),
    ("[g](other.md#in-one-command-orbilla-dxf-adatta)", "## In one command: `orbilla-dxf adatta`\n", []),
    # A repeated heading is numbered; the first keeps the plain anchor.
    ("[g](other.md#notes-1)", "## Notes\n## Notes\n", []),
    ("[g](other.md#notes-2)", "## Notes\n## Notes\n", ["line 1: other.md#notes-2 (no heading #notes-2)"]),
    # A comment in a shell block is no heading.
    ("[g](other.md#build)", "```sh\n# build\n```\n", ["line 1: other.md#build (no heading #build)"]),
    # A link inside code is text.
    ("```text\n[g](missing.md)\n```\n`[g](missing.md)`", "", []),
    # Within the same file, and the second line of a page.
    ("# Top\n[up](#top)\n[down](#bottom)", "", ["line 3: #bottom (no heading #bottom)"]),
    # Addresses are not checked here; an anchor into a file without headings is refused.
    ("[w](https://example.org/x.md#y) [m](mailto:a@b)", "", []),
    ("[m](pics#a)", "", ["line 1: pics#a (an anchor into a file that has no headings)"]),
])
def test_checker_on_known_trees(tmp_path, page, other, expected):
    (tmp_path / "pics").mkdir()
    (tmp_path / "other.md").write_text(other, encoding="utf-8")
    (tmp_path / "page.md").write_text(page, encoding="utf-8")
    assert broken_links(str(tmp_path / "page.md")) == expected
