"""What reaches one sink of the private sound server (harness.soundserver), as sounds heard.

    recorder = server.recorder("sonabel_a")
    clicked = time.monotonic(); click ...
    sound = recorder.wait_for_sound(after=clicked)    # its onset, frequency, length
    recorder.wait_until_quiet(0.5)                    # and nothing more came after it
    recorder.sounds(after=clicked)                    # every sound heard since the click

The sink's monitor is recorded with pw-record, pinned to that sink by name: WirePlumber moves a
recording of the default sink along with the default (node.dont-reconnect stops that), and one recorder per sink is what tells
"heard on the new sink" from "heard on the old one". pw-record stays a PipeWire client, so it
lives through a restart of pipewire-pulse; a restart of the whole stack ends it, and the server
starts it again once it serves.

When a sound began is read off the recording's own clock: each read of pw-record's output is
stamped with CLOCK_MONOTONIC (Python's time.monotonic() on Linux), and each read places the
sound's first sample at (read time - frames read since that sample / rate). A read can only be
late, never early, so the lowest of those over the 300 ms after the first one is the onset.
"""

import array
import os
import statistics
import subprocess
import threading
import time

from . import processes
from .capture import AUDIBLE, GAP_FRAMES

RATE = 48000
CHANNELS = 2
_FRAME_BYTES = 4 * CHANNELS
# The span of reads over which a sound's onset is the lowest estimate.
ENVELOPE_SECONDS = 0.3
# Quiet this long ends a sound; a shorter one inside it is a dropout of that sound, counted in
# its gaps. The tests' sounds are a few hundred ms apart at the closest.
END_QUIET_FRAMES = RATE * 40 // 1000
# The sink's monitor, and only that sink's: a recording linked to the default sink is marked to
# follow the default (as PulseAudio does), unless it may never be moved.
PIN_PROPERTIES = "stream.capture.sink=true node.dont-reconnect=true"


def tone_frequency(samples):
    """A tone's frequency from the median period between its rising zero crossings: a dropout
    inside the span lengthens one period, where it would lower a count of crossings over the
    whole span. 0 when fewer than three crossings are present."""
    crossings = []
    for i in range(1, len(samples)):
        a, b = samples[i - 1], samples[i]
        if a < 0.0 <= b:
            crossings.append(i - 1 + (-a) / (b - a))
    if len(crossings) < 3:
        return 0.0
    return RATE / statistics.median(b - a for a, b in zip(crossings, crossings[1:]))


class Sound:
    """One sound heard on a sink.

    onset     monotonic time at which its first sample reached the sink
    hz        its frequency, from the zero crossings of its steady part
    onset_hz  its frequency over its first 40 ms: the sound that began it, when a second one
              followed with too little quiet between to part them
    seconds   from its first audible sample to its last
    gaps      dropouts inside it (stretches of at least GAP_FRAMES quiet samples)
    cut       whether the recording ended while it played
    """

    def __init__(self, sink, first_frame):
        self.sink = sink
        self.first_frame = first_frame
        self.last_frame = first_frame
        self.onset = None
        self.hz = None
        self.onset_hz = None
        self.seconds = None
        self.gaps = 0
        self.cut = False
        self._samples = array.array("f")
        self._kept = first_frame  # the frame its samples reach
        self._first_read = None
        self._ended = False
        self._placed = False

    @property
    def settled(self):
        return self._ended and self._placed

    def _place(self, read_time, frames_read):
        estimate = read_time - (frames_read - self.first_frame) / RATE
        if self._first_read is None:
            self._first_read = read_time
        if self.onset is None or estimate < self.onset:
            self.onset = estimate
        if read_time - self._first_read >= ENVELOPE_SECONDS:
            self._placed = True

    def _end(self, cut=False):
        self._ended = True
        self.cut = cut
        length = self.last_frame - self.first_frame + 1
        del self._samples[length:]
        self.seconds = length / RATE
        # The steady part: 20 ms in from either edge, at most 200 ms of it.
        edge = RATE // 50
        steady = self._samples[edge:max(edge, length - edge)][:RATE // 5]
        self.hz = tone_frequency(steady if len(steady) >= RATE // 100 else self._samples)
        self.onset_hz = tone_frequency(self._samples[RATE // 200:RATE // 200 + RATE // 25])
        self._samples = None

    def __repr__(self):
        hz = f"{self.hz:.0f} Hz" if self.hz is not None else "? Hz"
        length = f"{1000 * self.seconds:.0f} ms" if self.seconds is not None else "playing"
        return f"Sound({self.sink}, onset {self.onset:.3f}, {hz}, {length}, {self.gaps} gaps)"


class Recorder:
    def __init__(self, server, sink):
        self.server = server
        self.sink = sink
        self._lock = threading.Lock()
        self._sounds = []       # settled, in order of onset
        self._pending = []      # heard, not yet ended or placed
        self._current = None    # the sound under way in the running recording
        self._last_read = None  # monotonic time of the latest read
        self._frames = 0        # frames read by the running recording
        self._quiet_from = None  # monotonic time of the read that ended the last sound
        self._process = None
        self._thread = None
        self._log_path = os.path.join(server.root, f"pw-record-{sink}.log")

    # -- the recording ------------------------------------------------------------------------

    def start(self, timeout):
        """Starts recording the sink and returns once its samples flow (WirePlumber has linked
        the recording to the sink's monitor)."""
        self.stop()
        log = open(self._log_path, "ab")
        try:
            self._process = processes.start(
                ["pw-record", "--target", self.sink, "-P", PIN_PROPERTIES, "--rate", str(RATE),
                 "--channels", str(CHANNELS), "--format", "f32", "-"],
                env=self.server.env(), stdout=subprocess.PIPE, stderr=log)
        finally:
            log.close()
        with self._lock:
            self._frames = 0
            self._quiet_from = None
            started = self._last_read
        self._thread = threading.Thread(target=self._read, args=(self._process,), daemon=True,
                                        name=f"record {self.sink}")
        self._thread.start()
        processes.wait_until(lambda: self._flowing(started), timeout, f"the recording of {self.sink} to flow")

    def recording(self):
        return self._process is not None and self._process.poll() is None

    def stop(self):
        if self._process is None:
            return
        processes.end_group(self._process)
        self._thread.join(timeout=10)
        self._process.stdout.close()
        self._process = None
        self._thread = None

    def close(self):
        self.stop()

    def _flowing(self, before):
        with self._lock:
            return self._frames > 0 and self._last_read != before

    def _read(self, process):
        fd = process.stdout.fileno()
        rest = b""
        while True:
            try:
                data = os.read(fd, 1 << 16)
            except OSError:
                data = b""
            at = time.monotonic()
            if not data:
                break
            data = rest + data
            whole = len(data) - len(data) % _FRAME_BYTES
            rest = data[whole:]
            left = array.array("f", data[:whole])[0::CHANNELS]
            with self._lock:
                self._take(left, at)
        with self._lock:
            if self._current is not None:
                self._current._end(cut=True)
                self._current = None
            for sound in self._pending:
                sound._placed = True
            self._settle()

    def _take(self, left, at):
        """Follows the sounds through one read of `left` samples, which arrived at `at`."""
        base = self._frames
        end = base + len(left)
        self._frames = end
        self._last_read = at
        if self._quiet_from is None:
            self._quiet_from = at
        if self._current is not None or max(left) > AUDIBLE or min(left) < -AUDIBLE:
            self._scan(left, base, at)
        for sound in self._pending:
            if not sound._placed:
                sound._place(at, end)
        self._settle()

    def _scan(self, left, base, at):
        for i, value in enumerate(left):
            current = self._current
            if value > AUDIBLE or value < -AUDIBLE:
                frame = base + i
                if current is None:
                    current = self._current = Sound(self.sink, frame)
                    self._pending.append(current)
                elif frame - current.last_frame - 1 >= GAP_FRAMES:
                    current.gaps += 1
                current.last_frame = frame
            elif current is not None and base + i - current.last_frame >= END_QUIET_FRAMES:
                self._keep(left, base, current.last_frame + 1)
                self._finish(at)
        if self._current is not None:
            self._keep(left, base, base + len(left))

    @staticmethod
    def _kept_part(sound, left, base, upto):
        start = max(sound._kept, base)
        if upto > start:
            sound._samples.extend(left[start - base:upto - base])
            sound._kept = upto

    def _keep(self, left, base, upto):
        """Stores the current sound's samples of this read up to frame `upto`."""
        self._kept_part(self._current, left, base, upto)

    def _finish(self, at):
        self._current._end()
        self._current = None
        self._quiet_from = at

    def _settle(self):
        for sound in [s for s in self._pending if s.settled]:
            self._pending.remove(sound)
            self._sounds.append(sound)
        self._sounds.sort(key=lambda s: s.onset)

    # -- what was heard -----------------------------------------------------------------------

    def sounds(self, after=None, before=None):
        """The sounds heard and settled, those with an onset after `after` (and before
        `before`) when given."""
        with self._lock:
            return [s for s in self._sounds
                    if (after is None or s.onset > after) and (before is None or s.onset < before)]

    def playing(self):
        """Whether a sound is under way or not yet placed."""
        with self._lock:
            return bool(self._pending)

    def wait_for_sound(self, after, timeout=10, what=None):
        """The first sound with an onset after `after`, once it has ended and been placed."""
        found = processes.wait_until(lambda: self.sounds(after=after), timeout,
                                     what or f"a sound on {self.sink}", interval=0.02)
        return found[0]

    def wait_until_recorded(self, moment, timeout=10):
        """Waits until the recording holds what reached the sink up to monotonic `moment` and
        every sound in it is settled."""
        def recorded():
            with self._lock:
                return self._last_read is not None and self._last_read >= moment and not self._pending
        processes.wait_until(recorded, timeout, f"the recording of {self.sink} to pass that moment",
                             interval=0.02)

    def wait_until_quiet(self, seconds, timeout=10):
        """Waits until nothing has been heard on the sink for `seconds`, by its recording."""
        def quiet():
            with self._lock:
                return (not self._pending and self._quiet_from is not None
                        and self._last_read - self._quiet_from >= seconds)
        processes.wait_until(quiet, timeout, f"{seconds:g} s of quiet on {self.sink}", interval=0.02)
