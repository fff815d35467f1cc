"""The colour an entity gives its layer, shared by the picture and the
drawing for CAD programs."""
from ezdxf.entities import DXFGraphic
from ezdxf.sections.table import LayerTable


def entity_colour(e: DXFGraphic, layers: LayerTable) -> int:
    """An entity's colour for its layer: its own, or for BYLAYER and BYBLOCK
    (256, 0), which a layer cannot take, that of its layer in the source (7
    where the source has no layer table)."""
    colour = e.dxf.get("color", 256)
    if colour not in (0, 256):
        return colour
    return layers.get(e.dxf.layer).color if layers.has_entry(e.dxf.layer) else 7
