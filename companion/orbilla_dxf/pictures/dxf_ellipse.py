"""A fitted ellipse as drawing entities: one true ELLIPSE (centre, major-axis
vector, ratio of the axes) where the drawing's version has the entity, from
DXF 2000 on, and a closed chain of LINEs where it has not (R12).

The ellipse is the family's, in the program's form: semi-axes |a| along the
focal axis and b across it, the focal axis turned clockwise by the rotation.
An ELLIPSE needs its longer axis as the major one, so an ellipse whose long
side lies across the focal axis (|a| < b, an axis below the focal distance)
takes its major-axis vector across. A ratio below what the entity may hold
(an ellipse flattened to its focal segment, or a point) is drawn as the
chain as well."""
from __future__ import annotations

import math
from dataclasses import dataclass
from typing import TYPE_CHECKING

from ezdxf.entities.ellipse import MIN_RATIO

if TYPE_CHECKING:
    from ezdxf.document import Drawing
    from ezdxf.layouts import BaseLayout

    from ..model.family import Family

# Segments of the chain: at a parametric step of half a degree a chord
# strays from the curve by at most 1 - cos(0.25 degree), 1e-5 of the axis.
CHAIN_SEGMENTS = 720
# The first version with ELLIPSE entities.
FIRST_WITH_ELLIPSE = "AC1015"
# The drawing library takes a major axis with no coordinate above this
# for no axis at all (a drawing in units of 1e-150): such an ellipse is a chain.
NULL_AXIS = 1e-12


@dataclass(frozen=True)
class EllipseAxes:
    """An ellipse as the ELLIPSE entity holds it."""
    centre: tuple[float, float]
    major: tuple[float, float]   # the major-axis vector from the centre
    ratio: float                 # minor over major semi-axis, in (0, 1]


def ellipse_axes(family: Family, k: int) -> EllipseAxes:
    """Curve k's (from 0) ellipse as centre, major-axis vector and ratio."""
    along, across = abs(family.a[k]), family.semi_minor(k)
    t = family.rotation
    # The frame's X axis in the drawing is (cos t, -sin t), its Y axis (sin t, cos t).
    if along >= across:
        major, ratio = (along * math.cos(t), -along * math.sin(t)), across / along if along > 0 else 0.0
    else:
        major, ratio = (across * math.sin(t), across * math.cos(t)), along / across
    return EllipseAxes((family.cx, family.cy), major, ratio)


def has_ellipse(doc: Drawing) -> bool:
    """Whether the drawing's version has the ELLIPSE entity."""
    return doc.dxfversion >= FIRST_WITH_ELLIPSE


def chain_points(axes: EllipseAxes, segments: int = CHAIN_SEGMENTS) -> list[tuple[float, float]]:
    """The chain's vertices, the first repeated last, so that it closes."""
    (cx, cy), (ux, uy) = axes.centre, axes.major
    vx, vy = -uy * axes.ratio, ux * axes.ratio
    out = []
    for i in range(segments + 1):
        s = 2 * math.pi * (i % segments) / segments
        cos, sin = math.cos(s), math.sin(s)
        out.append((cx + ux * cos + vx * sin, cy + uy * cos + vy * sin))
    return out


def add_ellipse(layout: BaseLayout, family: Family, k: int, attribs: dict[str, object]) -> bool:
    """Adds curve k's ellipse to `layout` with the entity attributes
    `attribs`; returns whether it is a true ELLIPSE (else a chain of LINEs)."""
    axes = ellipse_axes(family, k)
    if has_ellipse(layout.doc) and axes.ratio >= MIN_RATIO and max(abs(v) for v in axes.major) > NULL_AXIS:
        layout.add_ellipse((*axes.centre, 0.0), (*axes.major, 0.0), axes.ratio, dxfattribs=attribs)
        return True
    points = chain_points(axes)
    for start, end in zip(points, points[1:]):
        layout.add_line(start, end, dxfattribs=attribs)
    return False
