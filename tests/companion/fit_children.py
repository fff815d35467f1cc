"""Helpers of the tests of fits run in child processes (test_fit_process,
test_lotto): a program put in orbilla's place, the processes left in a
process group, and waiting for a file a child writes.

Not a test itself (no test_ prefix)."""
import os
import stat
import time


def script(path, body):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def group_members(pgid):
    """The processes of process group `pgid` still there (zombies aside)."""
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[2]) == pgid and fields[0] != "Z":
                members.append(int(entry))
    return members


def sleeper(folder, name="dorme"):
    """A program in orbilla's place that, run in a run's hidden folder,
    writes its process group into `folder`/avviato-RUN (RUN: the run's
    folder's name) and then waits for a signal. Returns the program and the
    path of the record of a run."""
    started = os.path.join(folder, "avviato-")
    program = script(os.path.join(folder, name),
                     f"run=$(basename \"$(dirname \"$PWD\")\")\n"
                     f"cut -d' ' -f5 /proc/$$/stat > {started}$run.tmp && mv {started}$run.tmp {started}$run\n"
                     "exec sleep 600\n")
    return program, started


def wait_for(path, running, timeout=120):
    """The number in the file at `path`, once there; fails if `running()`
    turns false first."""
    end = time.monotonic() + timeout
    while not os.path.exists(path):
        assert running() and time.monotonic() < end, f"{path} never appeared"
        time.sleep(0.05)
    with open(path) as f:
        return int(f.read())


def gone(pgid, timeout=60):
    """Whether process group `pgid` is empty within `timeout` seconds."""
    end = time.monotonic() + timeout
    while group_members(pgid) and time.monotonic() < end:
        time.sleep(0.1)
    return group_members(pgid) == []
