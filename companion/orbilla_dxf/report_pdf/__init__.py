"""The PDF report of a run: A4 pages of text, tables and the run's
pictures, built with matplotlib and written with its PDF backend."""
