"""The pieces every subcommand shares: the one fault path, orbilla's limits, argparse in
Italian, the missing-package message, the program finder, atomic writing, orbilla's warnings."""
