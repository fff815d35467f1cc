"""The count of a test script's checks and its closing line."""

passed = 0
failed = 0


def check(ok, what):
    """Counts one check; a failed one is printed with what it checked."""
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL:", what)
    return ok


def finish():
    """Prints the closing line; returns the script's exit status."""
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0
