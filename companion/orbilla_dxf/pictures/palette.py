"""The colours of the pictures: orbilla's layers drawn in a palette that
reads on white and for colour-blind readers (Okabe and Ito's eight
colours), each named for the legend. The drawing's own colour numbers stay
in the drawing for CAD; only the pictures use these."""

BLACK = "#000000"
ORANGE = "#e69f00"
SKY_BLUE = "#56b4e9"
BLUISH_GREEN = "#009e73"
BLUE = "#0072b2"
VERMILLION = "#d55e00"
REDDISH_PURPLE = "#cc79a7"
GREY = "#808080"

# What each of orbilla's layers holds, in drawing order: its kind, its
# colour in the pictures, its legend in words (the layers' names are the
# program's, not the reader's).
LAYERS = {
    "Maggiore_scarto_doppio": ("point", VERMILLION, "punti con scarto oltre 2 SQM"),
    "Scarto": ("point", ORANGE, "punti con scarto fra SQM e 2 SQM"),
    "Minore_scarto": ("point", BLACK, "punti con scarto entro SQM"),
    "elisse": ("line", BLUE, "ellissi interpolanti"),
    "assi": ("line", REDDISH_PURPLE, "assi della curva 1"),
    "cateti": ("line", BLUISH_GREEN, "dai fuochi all'estremo del semiasse minore"),
}
FOCAL_LAYER = "cateti"

# The report's classes in the colours of their layers.
CLASSES = {"near": BLACK, "middle": ORANGE, "far": VERMILLION}
