"""Files orbilla reads (a drawing of classic polylines, a plain point list),
read independently of the program: the shipped examples and what the
companion prepares."""


def dxfcurves(path):
    """Vertices of each POLYLINE of a DXF file, as (x, y) pairs."""
    with open(path, newline="") as f:
        lines = f.read().split("\r\n")
    curves, entity, x = [], None, None
    for i in range(0, len(lines) - 1, 2):
        code, value = lines[i].strip(), lines[i + 1]
        if code == "0":
            entity = value
            if value == "POLYLINE":
                curves.append([])
        elif entity == "VERTEX" and code == "10":
            x = float(value)
        elif entity == "VERTEX" and code == "20":
            curves[-1].append((x, float(value)))
    return curves


def datcurves(path):
    """A count on the first line, then one X Y pair per line."""
    with open(path, newline="") as f:
        lines = f.read().split("\r\n")
    n = int(lines[0].split()[0])
    pts = [tuple(float(v) for v in line.split()) for line in lines[1:n + 1]]
    return [pts]
