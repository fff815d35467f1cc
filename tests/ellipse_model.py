"""An ellipse model computed here in Python, independently of the program,
to check reports and drawings against.

A family: focal distance, centre X and Y, and a rotation that turns the
focal axis clockwise from +X when positive, with Y up as in a drawing."""
import math


def toworld(cx, cy, theta, p, q):
    """A point (p, q) of the ellipse frame in the drawing."""
    return (cx + p * math.cos(theta) + q * math.sin(theta), cy - p * math.sin(theta) + q * math.cos(theta))


def toframe(cx, cy, theta, x, y):
    """A point of the drawing in the ellipse frame: toworld undone."""
    dx, dy = x - cx, y - cy
    return (dx * math.cos(theta) - dy * math.sin(theta), dx * math.sin(theta) + dy * math.cos(theta))


def onellipse(cx, cy, theta, a, b, t):
    """The point of parametric angle t of the ellipse with semi-axes a, b."""
    return toworld(cx, cy, theta, a * math.cos(t), b * math.sin(t))


def _nearestonaxis(a, b, x):
    """Distance of (x, 0), x >= 0, from the ellipse with semi-axes a >= b > 0:
    inside the focal part of the axis the nearest point is off the axis."""
    if x < (a * a - b * b) / a:
        px = a * a * x / (a * a - b * b)
        return math.hypot(px - x, b * math.sqrt(max(0.0, 1 - (px / a) ** 2)))
    return abs(x - a)


def signeddistance(a, b, p, q):
    """Signed distance of frame point (p, q) from the ellipse with semi-axes
    a, b, positive outside; an ellipse with b = 0 is its focal segment.

    Folded into the first quadrant with the major axis on X, the nearest
    point (a*a*x/(s + a*a), b*b*y/(s + b*b)) has the s in (-b*b, inf) where
    (a*x/(s + a*a))**2 + (b*y/(s + b*b))**2 = 1, a decreasing function of s,
    bracketed by -b*b + b*y and -b*b + hypot(a*x, b*y): bisection on s. A
    different method from the program's own foot-point solver on purpose."""
    x, y = abs(p), abs(q)
    if a < b:
        a, b, x, y = b, a, y, x
    if b == 0:
        return math.hypot(max(x - a, 0.0), y)
    inside = (x / a) ** 2 + (y / b) ** 2 < 1
    if y == 0:
        dist = _nearestonaxis(a, b, x)
    elif x == 0:
        dist = abs(y - b)
    else:
        ax, by = a * x, b * y
        lo, hi = -b * b + by, -b * b + math.hypot(ax, by)
        # s near 0 (a point near the ellipse) would take a thousand halvings
        # to the last bit; a bracket of 1e-17 a*a puts the nearest point
        # within a few units in the last place of a.
        while hi - lo > 1e-17 * a * a:
            mid = 0.5 * (lo + hi)
            if mid <= lo or mid >= hi:
                break
            if (ax / (mid + a * a)) ** 2 + (by / (mid + b * b)) ** 2 > 1:
                lo = mid
            else:
                hi = mid
        s = 0.5 * (lo + hi)
        dist = math.hypot(a * a * x / (s + a * a) - x, b * b * y / (s + b * b) - y)
    return -dist if inside else dist


def near(p, q, tol):
    """Whether the points p and q are within tol of each other."""
    return math.hypot(p[0] - q[0], p[1] - q[1]) <= tol


def outline(cx, cy, theta, a, b, n=500):
    """The n outline points of an ellipse at equal steps of its parametric
    angle, starting at the end of the major axis, counter-clockwise in the
    frame."""
    return [onellipse(cx, cy, theta, a, b, 2 * math.pi * i / (n - 1)) for i in range(n)]


def ellipse(family, a, n, rng, noise, start=0.0, span=2 * math.pi):
    """n points of the ellipse with semi-major axis a of `family` (focal
    distance, centre X, centre Y, rotation in degrees, clockwise positive),
    at equal steps of the parametric angle, with Gaussian noise."""
    c, cx, cy, rot = family
    b = math.sqrt(a * a - c * c)
    th = math.radians(rot)
    pts = []
    for i in range(n):
        x, y = onellipse(cx, cy, th, a, b, start + span * i / n)
        pts.append((x + rng.gauss(0, noise), y + rng.gauss(0, noise)))
    return pts
