"""How quickly a window answers the window manager's _NET_WM_PING.

A desktop pings a window and calls its program "not responding" when no answer comes in a
few seconds; Qt answers from its GUI thread, so the answer time is how long that thread is
busy. Each ping's time is in milliseconds, or None when no answer came at all.
"""

import os
import statistics
import subprocess

from . import config


def _parse(out):
    times = []
    for line in out.splitlines():
        _, rtt = line.split()
        times.append(None if rtt == "-" else float(rtt))
    return times


class Pinger:
    """Pings `window` every `interval` seconds for `duration` seconds in the background, while
    the test goes on clicking; times() waits for the end and gives each ping's answer time.
    Pings still unanswered at the end are waited for `grace` seconds more."""

    def __init__(self, env, window, duration, interval=0.05, grace=2.0):
        self._process = subprocess.Popen(
            [config.wm_ping, str(window), str(int(duration * 1000)), str(int(interval * 1000)),
             str(int(grace * 1000))],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self._limit = duration + grace + 20

    def times(self):
        out, err = self._process.communicate(timeout=self._limit)
        if self._process.returncode != 0:
            raise RuntimeError(f"e2e-wm-ping failed: {err.decode().strip()}")
        return _parse(out.decode())

    def stop(self):
        if self._process.poll() is None:
            self._process.kill()
            self._process.wait()


def ping_times(window, duration, interval=0.05, env=None, grace=2.0):
    """Pings `window` for `duration` seconds every `interval` seconds and returns each ping's
    answer time in ms (None: never answered). Blocks for the whole duration."""
    return Pinger(env if env is not None else dict(os.environ), window, duration, interval, grace).times()


def summary(times):
    """(worst, median, unanswered) of a list from ping_times; worst is None when any ping went
    unanswered."""
    answered = [t for t in times if t is not None]
    missing = len(times) - len(answered)
    worst = max(answered) if answered and not missing else None
    median = statistics.median(answered) if answered else None
    return worst, median, missing
