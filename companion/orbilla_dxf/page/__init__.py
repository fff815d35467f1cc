"""The web page of a run: one self-contained HTML file."""
