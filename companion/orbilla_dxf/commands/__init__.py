"""One module per subcommand, named after it, with its options and help text; cli.py
assembles the command line."""
