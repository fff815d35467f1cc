"""What orbilla can read at most, and how its readers pick a file's kind."""

MAX_CURVES = 30
MAX_POINTS = 2000
DEFAULT_SAMPLES = 100   # points along a curve without vertices, unless the user says

# orbilla's DXF reader compares whole lines with these names (LWPOLYLINE it
# counts, for a warning), so none may appear as a value (a layer name) in a
# drawing written for it.
KEYWORDS = ("ENTITIES", "POLYLINE", "VERTEX", "SEQEND", "LWPOLYLINE")
