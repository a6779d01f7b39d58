#!/usr/bin/env python3
"""The one way Kiwo's scripts and test suites get an X display: Xvfb on the
first display number it can take, which it says on a pipe once it listens
there. Another run that takes the same number at the same moment makes this
Xvfb exit, and the next number is tried.

    eval "$(python3 scripts/xvfb.py)"   # sets DISPLAY and KIWO_XVFB_PID
"""
import os
import select
import subprocess
import sys
import time


def start(first=91, last=250, screen="1024x768x24"):
    """Starts Xvfb and answers (process, display). Xvfb picks the number
    itself (-displayfd), from `first` on: it binds the display's socket
    before it answers, so two runs starting at once never share one, and a
    lock file left by an Xvfb that was killed does not stand in the way."""
    for n in range(first, last + 1):
        if os.path.exists("/tmp/.X11-unix/X%d" % n) and live_lock(n):
            continue
        read_end, write_end = os.pipe()
        # A session of its own: the display outlives a caller that only
        # prints its number (the shell scripts).
        proc = subprocess.Popen(["Xvfb", ":%d" % n, "-displayfd", str(write_end), "-screen", "0", screen,
                                 "-nolisten", "tcp"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True, pass_fds=(write_end,))
        os.close(write_end)
        answer = b""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not answer.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 0.2)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                answer += chunk
        os.close(read_end)
        if answer.strip().isdigit() and proc.poll() is None:
            return proc, ":" + answer.strip().decode()
        # Taken by another run at the same moment: the next number.
        if proc.poll() is None:
            proc.kill()
        proc.wait()
    raise RuntimeError("no free X display")


def live_lock(n):
    """A lock file whose server still runs."""
    try:
        with open("/tmp/.X%d-lock" % n) as f:
            os.kill(int(f.read().strip()), 0)
        return True
    except (OSError, ValueError):
        return False


if __name__ == "__main__":
    process, name = start()
    print("export DISPLAY=%s KIWO_XVFB_PID=%d" % (name, process.pid))
    sys.exit(0)
