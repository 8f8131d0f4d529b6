"""What the benchmarks that click the real program share: clicks sent through the X server
with XTest, stamps of every write of SDL's disk-driver capture, the check that a step's sound
is its tone whole, and percentiles. Imported by step/bench_step_click and share/bench_share.
"""

import ctypes
import os
import select
import threading
import time

from harness import capture
from test_step import EDGE, LENGTH_SLACK, PROBE


class Pointer:
    """Clicks sent straight to the X server with XTest: no helper process to start between the
    time stamp and the click."""

    def __init__(self, display):
        self._x11 = ctypes.CDLL("libX11.so.6")
        self._xtst = ctypes.CDLL("libXtst.so.6")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_int, ctypes.c_ulong]
        self._xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                    ctypes.c_ulong]
        self._display = self._x11.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open display {display}")

    def move(self, x, y):
        self._xtst.XTestFakeMotionEvent(self._display, -1, x, y, 0)
        self._x11.XSync(self._display, 0)

    def click(self):
        """Presses and releases button 1 where the pointer is; returns when the press left for
        the server (monotonic, and by the wall clock, which strace's times are in) and how long
        the server took to take both."""
        self._xtst.XTestFakeButtonEvent(self._display, 1, 1, 0)
        self._xtst.XTestFakeButtonEvent(self._display, 1, 0, 0)
        sent, wall = time.monotonic(), time.time()
        self._x11.XSync(self._display, 0)
        return sent, wall, time.monotonic() - sent

    def close(self):
        self._x11.XCloseDisplay(self._display)


class Writes:
    """Every write of the capture file, stamped as it happens: (monotonic time, frames then)."""

    IN_MODIFY = 0x2

    def __init__(self, path):
        self.path = path
        self.stamps = []
        libc = ctypes.CDLL(None, use_errno=True)
        self._fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self._fd < 0 or libc.inotify_add_watch(self._fd, path.encode(), self.IN_MODIFY) < 0:
            raise OSError(ctypes.get_errno(), f"inotify on {path}")
        self._stop = False
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._stop:
            ready, _, _ = select.select([self._fd], [], [], 0.1)
            if not ready:
                continue
            at = time.monotonic()
            try:
                os.read(self._fd, 65536)
            except BlockingIOError:
                continue
            self.stamps.append((at, capture.frames(self.path)))

    def when_holding(self, frame):
        """When the file first held `frame`, or None."""
        for at, count in self.stamps:
            if count > frame:
                return at
        return None

    def close(self):
        self._stop = True
        self._thread.join()
        os.close(self._fd)


def check_step(samples, hz, seconds):
    """What is wrong with the sound of one step (the capture from its click to the next), or
    None when it is its tone, whole, at its length, unbroken."""
    runs = capture.audible_runs(samples)
    if len(runs) != 1:
        spans = [(round(capture.ms(a)), round(capture.ms(b))) for a, b in runs]
        return f"{len(runs)} sounds at {spans} ms, not one"
    start, end = runs[0]
    wanted = int(seconds * capture.DEVICE_RATE)
    if abs(end - start - wanted) > LENGTH_SLACK:
        return f"lasted {capture.ms(end - start):.0f} ms, its file {seconds * 1000:.0f} ms"
    for where, probe in (("start", samples[start + EDGE:start + EDGE + PROBE]),
                         ("end", samples[end - EDGE - PROBE:end - EDGE])):
        heard = capture.frequency(probe)
        if abs(heard - hz) > 5:
            return f"{heard:.0f} Hz at its {where}, expected {hz} Hz"
    return None


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]
