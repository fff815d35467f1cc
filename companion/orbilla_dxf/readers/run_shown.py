"""A run as the web page and the PDF report show it: what commands/pagina.py's
read_run gathers for both, so that the two say the same."""
from __future__ import annotations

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
