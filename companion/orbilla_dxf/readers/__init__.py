"""What the companion reads: drawings, point lists, points along curves, the report, the
coefficient file, the curves of a file orbilla reads."""
