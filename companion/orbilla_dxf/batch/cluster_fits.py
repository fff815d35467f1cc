"""The fits of a batch on a Dask cluster (`lotto --cluster`), heard of
as they end as the fits on this machine are: each entry one job of
`cluster.run_on_cluster`, its end a row of the summary with the node's
times and name."""
from __future__ import annotations

from collections.abc import Callable, Sequence

from .batch_progress import BatchProgress
from .cluster import ClusterJob, JobDone, run_on_cluster
from .entries import Entry
from .summary import FAILED, SUCCEEDED, Done, Timing


def done_of(end: JobDone) -> Done:
    ran = end.ran
    timing = None if ran is None else Timing(ran.started, ran.finished, ran.seconds, ran.host)
    return Done(SUCCEEDED, "", timing) if end.status == 0 else Done(FAILED, end.error, timing)


def run_on_nodes(address: str, entries: Sequence[Entry], order: Sequence[int], *,
                 finished: Callable[[int, Done], None], progress: BatchProgress) -> None:
    """Runs the entries numbered `order` on the cluster whose scheduler is
    at `address`; `finished` hears of each one's end, in the main thread."""
    counts = {"done": 0, "failed": 0}

    def done(end: JobDone) -> None:
        row = done_of(end)
        counts["done"] += 1
        counts["failed"] += row.status == FAILED
        finished(int(end.key), row)
        # On the cluster a job is either done or with the scheduler.
        progress.show(counts["done"], counts["failed"], len(order) - counts["done"])
    progress.show(0, 0, len(order))
    run_on_cluster(address, [ClusterJob(str(index), entries[index].options) for index in order], done=done)
