"""The companion command of orbilla: `prepara` turns drawings and point
lists into inputs orbilla reads, `mostra` turns orbilla.dxf into a picture
or into a complete drawing for CAD programs."""
