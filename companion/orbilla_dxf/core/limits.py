"""What orbilla can read at most, and how its readers pick a file's kind."""

MAX_CURVES = 30
MAX_POINTS = 2000
DEFAULT_SAMPLES = 100   # points along a curve without vertices, unless the user says

# The largest file read: an input as orbilla takes it (its own limit, 256
# MiB), and orbilla's own results, which for 30 curves of 2000 points are
# under 10 MB (the drawing) and 4 MB (the report): a larger "result" is
# something else, and reading it would take minutes and gigabytes.
MAX_INPUT_BYTES = 256 * 1024 * 1024
MAX_RESULT_BYTES = 32 * 1024 * 1024

# orbilla's DXF reader compares whole lines with these names (LWPOLYLINE it
# counts, for a warning), so none may appear as a value (a layer name) in a
# drawing written for it.
KEYWORDS = ("ENTITIES", "POLYLINE", "VERTEX", "SEQEND", "LWPOLYLINE")
