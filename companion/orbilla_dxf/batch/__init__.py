"""Many fits at once: each adatta of a batch in a process of its own, the
processors shared out among them, and the batch's summary."""
