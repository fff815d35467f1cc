"""One curve on its way to orbilla: where it came from and its points."""
from dataclasses import dataclass, field


@dataclass
class Curva:
    origine: str      # what the user recognises it by: an entity type or a file name
    layer: str
    punti: list = field(default_factory=list)   # (x, y) pairs of floats
