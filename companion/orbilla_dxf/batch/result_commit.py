"""A fit's result made elsewhere (on a node of the cluster) put into its
folder here with adatta's guarantees: the folder locked, what a run
killed there left dealt with, the files made in a hidden folder and moved
into place all together, what an earlier run left that this one does not
write removed in the same commit."""
from __future__ import annotations

import os
from collections.abc import Mapping

from ..commands.fit_options import FitOptions
from ..core.fault import Fault
from ..core.folder_lock import lock_if_free
from ..core.staging import plain_name, staging


def result_folder(options: FitOptions, cwd: str) -> str:
    from ..commands.adatta import result_names
    return os.path.join(cwd, result_names(options.inputs, options.folder)[0])


def check_before(options: FitOptions, cwd: str) -> None:
    """Refuses at once, before the fit is sent, a folder that adatta would
    refuse: one that holds files without --sovrascrivi, one where a result
    would replace an input. A folder in use is left to the commit."""
    from ..commands.adatta import check_folder, own_names
    folder = result_folder(options, cwd)
    if not os.path.isdir(folder):
        return
    files, names = own_names(options.inputs)
    with lock_if_free(folder) as held:
        if held:
            check_folder(folder, inputs_of(options, cwd), names, files, overwrite=options.overwrite)


def commit_result(options: FitOptions, cwd: str, files: Mapping[str, bytes]) -> None:
    """Writes `files` (by their paths in the result folder, '/' between
    folders) into the folder of the fit `options`, started in `cwd`."""
    from ..commands.adatta import check_folder, locked_results, own_names, stale_entries
    for name in files:
        if not all(map(plain_name, name.split("/"))):
            raise Fault(f"il nodo di calcolo ha restituito un file dal nome non ammesso: '{name}'")
    folder = result_folder(options, cwd)
    _, names = own_names(options.inputs)
    entries = sorted({name.split("/")[0] for name in files})
    plain = [name for name in entries if name in files]
    with locked_results(folder):
        check_folder(folder, inputs_of(options, cwd), names, plain, overwrite=options.overwrite)
        with staging(folder) as stage:
            for name, data in files.items():
                path = stage.path(name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "xb") as f:
                    f.write(data)
            stage.commit(entries, stale=stale_entries(folder, names, entries))


def inputs_of(options: FitOptions, cwd: str) -> list[str]:
    return [os.path.join(cwd, path) for path in options.inputs]
