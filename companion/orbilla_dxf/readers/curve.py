"""One curve on its way to orbilla: where it came from and its points."""
from dataclasses import dataclass, field

XY = tuple[float, float]   # X and Y in drawing units


@dataclass
class Curve:
    origin: str      # what the user recognises it by: an entity type or a file name
    layer: str | None   # None for a point list, which has no layers
    points: list[XY] = field(default_factory=list)
