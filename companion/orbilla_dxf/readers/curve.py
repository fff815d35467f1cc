"""One curve on its way to orbilla: where it came from and its points."""
from dataclasses import dataclass, field

XY = tuple[float, float]   # X and Y in drawing units


@dataclass
class Curve:
    origin: str      # what the user recognises it by: an entity type or a file name
    layer: str | None   # None for a point list, which has no layers
    points: list[XY] = field(default_factory=list)
    # Where the curve and each point are found again in the user's file:
    # the file as given, a drawing entity's type and handle, a list's curve code,
    # and per point its number in the list's number column, its line in
    # the list, or its vertex number in the entity (None: not known).
    source: str | None = None
    entity: str | None = None
    handle: str | None = None
    code: str | None = None
    numbers: list[str] | None = None
    lines: list[int] | None = None
    vertices: list[int] | None = None
