#!/usr/bin/env python3
"""The one way Kiwo's scripts and test suites get an X display: Xvfb on the
first display number that is free (neither its lock file nor its socket
exists), checked with xdpyinfo before it is handed out. Another run that
takes the same number at the same moment makes this Xvfb exit, and the next
number is tried.

    eval "$(python3 scripts/xvfb.py)"   # sets DISPLAY and KIWO_XVFB_PID
"""
import os
import subprocess
import sys
import time


def start(first=91, last=250, screen="1024x768x24"):
    """Starts Xvfb and answers (process, display)."""
    for n in range(first, last + 1):
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            continue
        display = ":%d" % n
        # A session of its own: the display outlives a caller that only
        # prints its number (the shell scripts).
        proc = subprocess.Popen(["Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        env = dict(os.environ, DISPLAY=display)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and proc.poll() is None:
            if subprocess.call(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL) == 0:
                return proc, display
            time.sleep(0.1)
        if proc.poll() is None:
            proc.kill()
    raise RuntimeError("no free X display")


if __name__ == "__main__":
    process, name = start()
    print("export DISPLAY=%s KIWO_XVFB_PID=%d" % (name, process.pid))
    sys.exit(0)
