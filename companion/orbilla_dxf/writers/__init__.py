"""The files orbilla reads, written as orbilla reads them: its input drawing or list, the
coefficient file, orbilla's number format."""
