"""The count of a test script's checks and its closing line.

A script counts either single checks (check) or rows of checks that gather
their failures in a list (row); a row that cannot run here is skipped."""

passed = 0
failed = 0
skipped = 0


def check(ok, what):
    """Counts one check; a failed one is printed with what it checked."""
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL:", what)
    return ok


def row(name, failures):
    """Counts one row: ok when it gathered no failures, else FAIL with each
    failure on a line of its own. Returns whether the row passed."""
    global passed, failed
    if failures:
        failed += 1
        print(f"FAIL {name}")
        for f in failures:
            print(f"     {f}")
    else:
        passed += 1
        print(f"ok   {name}")
    return not failures


def skip(name, why):
    """Counts a row that cannot run here, and says why."""
    global skipped
    skipped += 1
    print(f"SKIP {name}: {why}")


def finish():
    """Prints the closing line; returns the script's exit status."""
    print("%d passed, %d failed" % (passed, failed) + (", %d skipped" % skipped if skipped else ""))
    return 1 if failed else 0
