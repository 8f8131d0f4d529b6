"""The samples the program sent to SDL's disk audio driver.

The driver writes the device's samples as they would reach a sound card: 32-bit floats,
interleaved, at the device's rate, paced in real time, silence while nothing plays. The
sound service opens the device at 48 kHz stereo float and keeps it open, so the file only
grows; a sound starts wherever the driver was when the play request came.
"""

import os
import struct

from . import processes

DEVICE_RATE = 48000
DEVICE_CHANNELS = 2
_FRAME_BYTES = 4 * DEVICE_CHANNELS
AUDIBLE = 1e-3


def frames(path):
    try:
        return os.path.getsize(path) // _FRAME_BYTES
    except FileNotFoundError:
        return 0


def read_left(path, first_frame=0):
    """The first channel from `first_frame` on, as floats."""
    with open(path, "rb") as f:
        f.seek(first_frame * _FRAME_BYTES)
        data = f.read()
    count = len(data) // _FRAME_BYTES
    samples = struct.unpack(f"<{count * DEVICE_CHANNELS}f", data[:count * _FRAME_BYTES])
    return list(samples[0::DEVICE_CHANNELS])


def first_audible(samples):
    for i, value in enumerate(samples):
        if abs(value) > AUDIBLE:
            return i
    return None


def frequency(samples, rate=DEVICE_RATE):
    """The frequency of a steady tone from its rising zero crossings, interpolated between
    samples; 0 when fewer than two periods are present.

    A period broken by a dropout (a device period of silence when a loaded machine starved the
    player) is left out rather than averaged in: the pitch tells which file sounds, and
    dropouts are counted where a test asks about them (audible_runs())."""
    crossings = []
    for i in range(1, len(samples)):
        a, b = samples[i - 1], samples[i]
        if a < 0.0 <= b:
            crossings.append(i - 1 + (-a) / (b - a))
    if len(crossings) < 3:
        return 0.0
    periods = [b - a for a, b in zip(crossings, crossings[1:])]
    typical = sorted(periods)[len(periods) // 2]
    whole = [p for p in periods if abs(p - typical) <= 0.25 * typical]
    return len(whole) * rate / sum(whole)


def heard_tone(path, since_frame, seconds=0.2, timeout=10):
    """Waits for a sound that starts after `since_frame`, then returns (its start frame, its
    frequency over `seconds` taken 20 ms after its start)."""
    def started():
        samples = read_left(path, since_frame) if frames(path) > since_frame else []
        index = first_audible(samples)
        return None if index is None else (index,)

    (onset,) = processes.wait_until(started, timeout, "a sound in the captured audio", interval=0.1)
    start = since_frame + onset
    skip = DEVICE_RATE // 50
    wanted = int(seconds * DEVICE_RATE)
    processes.wait_until(lambda: frames(path) >= start + skip + wanted, timeout, "the sound to be captured")
    window = read_left(path, start + skip)[:wanted]
    return start, frequency(window)


def wait_for_silence(path, span=DEVICE_RATE // 10, timeout=10):
    """Waits until the last `span` frames captured hold no audible sample."""
    def silent():
        count = frames(path)
        return count >= span and first_audible(read_left(path, count - span)) is None

    processes.wait_until(silent, timeout, "silence in the captured audio", interval=0.05)


# The period the sound service asks the device for (AudioDevice's preferred period), which
# SDL's disk driver grants as asked.
DEVICE_PERIOD = 512
# Quiet inside a sound this long is a gap: the tests' tones (a few hundred Hz and up, at half
# scale) pass below AUDIBLE for a sample at most as they cross zero.
GAP_FRAMES = 24


def audible_runs(samples, gap=GAP_FRAMES):
    """The stretches of sound in `samples` as (start, end) indexes, end exclusive, split
    wherever at least `gap` quiet samples lie between two audible ones."""
    runs = []
    start = last = None
    for i, value in enumerate(samples):
        if abs(value) <= AUDIBLE:
            continue
        if start is None:
            start = i
        elif i - last > gap:
            runs.append((start, last + 1))
            start = i
        last = i
    if start is not None:
        runs.append((start, last + 1))
    return runs


def sound_after(path, since_frame, longest, quiet=0.2, timeout=10):
    """Waits for a sound that starts after `since_frame`, then until `longest` seconds from its
    start and `quiet` seconds more are captured; returns (its start frame, the first channel
    over that span from its start)."""
    def started():
        samples = read_left(path, since_frame) if frames(path) > since_frame else []
        index = first_audible(samples)
        return None if index is None else (index,)

    (onset,) = processes.wait_until(started, timeout, "a sound in the captured audio", interval=0.05)
    start = since_frame + onset
    span = int((longest + quiet) * DEVICE_RATE)
    processes.wait_until(lambda: frames(path) >= start + span, timeout, "the sound and the quiet after it")
    return start, read_left(path, start)[:span]


def ms(frame_count):
    return 1000.0 * frame_count / DEVICE_RATE
