"""What orbilla can read at most, and how its readers pick a file's kind."""

MAXCURVE = 30
MAXPT = 2000
PUNTI = 100   # points along a curve without vertices, unless the user says

# orbilla's DXF reader compares whole lines with these names (LWPOLYLINE it
# counts, for a warning), so none may appear as a value (a layer name) in a
# drawing written for it.
PAROLECHIAVE = ("ENTITIES", "POLYLINE", "VERTEX", "SEQEND", "LWPOLYLINE")
