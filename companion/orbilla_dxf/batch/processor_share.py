"""How a batch shares its processors among its fits, each on a set of its
own. orbilla takes as many threads as its set allows; measured on 15
processors (tools/timeruns.py --cores), one fit on k of them runs
1.8, 3.0, 3.7, 6.0 times as fast at k = 2, 4, 8, 15 on 95 points, 1.9,
3.6, 6.6, 11.1 times on 5 x 400 points and 3.5, 10.6 times at k = 4, 15 on
30 x 2000: a processor given to a fit of its own
does more than one added to another's, and the companion's steps around
orbilla use one anyway. So a fit takes an even share of the processors
still free among those to start: one each while the inputs outnumber the
processors, more at the end of a batch and for a batch of few inputs."""
from __future__ import annotations

from collections.abc import Sequence


def share(free: Sequence[int], starting: int) -> list[int]:
    """The processors the next fit takes of those `free`, when `starting`
    fits (itself included) are to start on them."""
    count = max(1, len(free) // max(1, starting))
    return sorted(free)[:count]
