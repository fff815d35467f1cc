"""The companion command of orbilla: `prepara` turns drawings and point
lists into inputs orbilla reads, `mostra` turns orbilla.dxf into a picture
or into a complete drawing for CAD programs, `stima` works out the starting
values from the points, and `adatta` goes from drawings to results in one
command."""
