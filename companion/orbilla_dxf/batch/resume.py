"""Which entries a batch run again may skip: those whose folder holds a
whole run (adatta's results all there, no staging left, nobody working
in it), made after the input last changed and asked for with the same
options as now."""
from __future__ import annotations

import os
from typing import Any

from ..commands.adatta import REPORT_FILE, sendable_names
from ..core.folder_lock import lock_if_free
from ..core.staging import leftovers
from .entries import Entry
from .summary import SKIPPED, SUCCEEDED, options_record


def is_done(batch: str, entry: Entry, earlier: dict[str, Any] | None) -> bool:
    """`earlier`: the entry's folder's row in the summary of the batch before."""
    if earlier is None or earlier.get("status") not in (SUCCEEDED, SKIPPED):
        return False
    if earlier.get("input") != entry.input or earlier.get("options") != options_record(entry.options):
        return False
    folder = os.path.join(batch, entry.folder)
    names = [REPORT_FILE, *sendable_names(entry.options.inputs)]
    try:
        made = min(os.stat(os.path.join(folder, name)).st_mtime_ns for name in names)
        changed = os.stat(entry.input).st_mtime_ns
        if leftovers(folder) or made <= changed:
            return False
    except OSError:
        return False
    with lock_if_free(folder) as free:
        return free
