"""A run as the web page and the PDF report show it: what commands/pagina.py's
read_run gathers for both, so that the two say the same."""
from __future__ import annotations

import os
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from .report import Report


@dataclass(frozen=True)
class RunShown:
    """The run's report read and checked, its folder and drawing, and its
    JSON document as esporta makes it, the run's warnings among them."""
    report: Report
    folder: str
    drawing: str
    doc: dict[str, Any]

    @property
    def title(self) -> str:
        """The run named after the user's first file, as adatta names its folder."""
        found = self.doc.get("provenance")
        first = self.report.input_name if found is None else found["inputs"][0]["name"]
        return f"orbilla: {os.path.basename(first) or 'corsa'}"
