"""Auditioning by stepping with next and previous on a slow volume, and what was read ahead
being forgotten when the names it was read for change.

The program runs on the tests' FUSE volume (harness.stallfs) with 100 ms added to every call,
as on a slow network share. Every file is a tone of its own, so the capture tells which file
sounded, for how long, and whether it broke up on the way.
"""

import collections
import os

from harness import capture, dialogs, fixtures, mainwindow, processes
from test_stall import StallCase

SLOW_MS = 100
SHORT = 0.25
# The capture may lengthen or shorten a sound by the resampler's edges and the period in which
# the device takes its last samples.
LENGTH_SLACK = capture.DEVICE_PERIOD + 64
# Stretches measured at a sound's start and end for its tone, inside its edges.
EDGE = capture.DEVICE_RATE // 200
PROBE = capture.DEVICE_RATE // 20

_BITS = {"u8": 8, "pcm16": 16, "pcm24": 24, "float": 32}


class Sound(collections.namedtuple("Sound", "name hz rate channels encoding seconds", defaults=(SHORT,))):
    def labels(self):
        return [f"サンプル周波数:{self.rate}Hz", f"ビット数:{_BITS[self.encoding]}bit",
                "モノラル" if self.channels == 1 else "ステレオ"]

    def frames(self):
        return int(self.seconds * capture.DEVICE_RATE)


# The default sound a name plays when its file cannot be opened, and what the labels say then.
DEFAULT_TONE = Sound("", 880, capture.DEVICE_RATE, 1, "pcm16", 0.15)
OPEN_ERROR_LABELS = ["File open ERR", "", ""]

STEPPING = [
    Sound("a 400.wav", 400, 22050, 1, "pcm16"),
    Sound("b 520.wav", 520, 44100, 2, "pcm24"),
    Sound("c 640.wav", 640, 48000, 1, "pcm24"),
    Sound("d 760.wav", 760, 96000, 2, "pcm16"),
    Sound("e 1000.wav", 1000, 96000, 1, "pcm24"),
    Sound("f 1150.wav", 1150, 22050, 2, "pcm16"),
]


def describe(samples, runs):
    """Where sound was, in ms from its start, and its tone every 50 ms: what a failure needs."""
    spans = [(round(capture.ms(a)), round(capture.ms(b))) for a, b in runs]
    tones = [round(capture.frequency(samples[at:min(at + PROBE, b)])) for a, b in runs for at in range(a, b, PROBE)]
    return f"sound at {spans} ms, tones {tones} Hz"


class StepCase(StallCase):
    def make(self, sound, folder=""):
        return fixtures.make_wav(os.path.join(self.fixture, folder, sound.name), sound.hz, sound.rate,
                                 sound.channels, sound.seconds, sound.encoding)

    def bytes_of(self, sound):
        """The file a sound would be, made aside from the fixture."""
        path = os.path.join(self.desktop.root, "spare", sound.name or "sound.wav")
        fixtures.make_wav(path, sound.hz, sound.rate, sound.channels, sound.seconds, sound.encoding)
        data = fixtures.read(path)
        os.unlink(path)
        return data

    def start_slow(self, names, folder=""):
        # Slowed once the names are listed: what is measured here is auditioning, and the
        # program's start on a slow volume has tests of its own.
        window = self.start_on_volume(folder)
        window.wait_for_wavs(names, timeout=30)
        self.volume.delay(SLOW_MS)
        return window

    def assert_tone(self, samples, hz, what):
        heard = capture.frequency(samples)
        self.assertAlmostEqual(heard, hz, delta=5, msg=f"{what}: heard {heard:.0f} Hz, expected {hz} Hz")

    def assert_whole(self, samples, sound, what):
        """`samples` start where a sound started: it must be `sound` from its start to its end,
        at its length, unbroken."""
        runs = capture.audible_runs(samples)
        self.assertEqual(len(runs), 1, f"{what} broke up: {describe(samples, runs)}")
        start, end = runs[0]
        self.assertAlmostEqual(end - start, sound.frames(), delta=LENGTH_SLACK,
                               msg=f"{what} lasted {capture.ms(end - start):.0f} ms, "
                                   f"its file {1000 * sound.seconds:.0f} ms")
        self.assert_tone(samples[start + EDGE:start + EDGE + PROBE], sound.hz, f"{what}, its start")
        self.assert_tone(samples[end - EDGE - PROBE:end - EDGE], sound.hz, f"{what}, its end")

    def assert_ends_whole(self, samples, old, sound, what):
        """As assert_whole, except that `old`, the sound of the file before it changed, may be
        heard first, cut short or whole, as what was read ahead plays while the change is found
        out on the slow volume. How soon it is found out is a matter of speed, for the
        benchmarks; here the new sound must follow in full."""
        runs = capture.audible_runs(samples)
        described = describe(samples, runs)
        self.assertTrue(runs, f"{what}: nothing sounded")
        end = runs[-1][1]
        start = max(0, end - sound.frames())
        before = sum(min(b, start) - a for a, b in runs if a < start)
        self.assertLessEqual(before, old.frames() + LENGTH_SLACK,
                             f"{what}: more than the old sound before the new one ({described})")
        self.assertLessEqual(runs[-1][0], start + LENGTH_SLACK,
                             f"{what}: the new sound is cut short or broken ({described})")
        self.assert_tone(samples[start + EDGE + LENGTH_SLACK:start + EDGE + LENGTH_SLACK + PROBE], sound.hz,
                         f"{what}, its start ({described})")
        self.assert_tone(samples[end - EDGE - PROBE:end - EDGE], sound.hz, f"{what}, its end ({described})")
        for a, b in runs[:-1]:
            if b - a > 2 * PROBE:
                self.assert_tone(samples[a + EDGE:b - EDGE], old.hz, f"{what}, the sound before ({described})")

    def changed_sound(self, since, sound):
        """What sounded after `since` up to the end of a stretch of `sound`'s tone and a quiet
        after it: the new sound of a changed file comes only once the change is found out and
        the file read again, after the old one or a part of it."""
        path = self.program.capture_path
        start, _ = capture.sound_after(path, since, 0, quiet=0)
        quiet = capture.DEVICE_RATE // 5

        def over():
            samples = capture.read_left(path, start)
            end = capture.audible_runs(samples)[-1][1]
            if len(samples) - end < quiet or end < EDGE + PROBE:
                return None
            heard = capture.frequency(samples[end - EDGE - PROBE:end - EDGE])
            return (samples[:end + quiet],) if abs(heard - sound.hz) <= 5 else None

        (samples,) = processes.wait_until(over, 10, f"a {sound.hz} Hz sound and a quiet after it", interval=0.1)
        return samples

    def audition(self, window, act, sound, what, expected_labels=None, changed_from=None):
        """Does `act` once the sound before has ended, then checks what sounded and what the
        labels show; `changed_from` is the sound of a file changed since it was read ahead."""
        # Before the first sound the device is not open and nothing is captured yet.
        if capture.frames(self.program.capture_path):
            capture.wait_for_silence(self.program.capture_path)
        since = capture.frames(self.program.capture_path)
        act()
        if changed_from:
            samples = self.changed_sound(since, sound)
            self.assert_ends_whole(samples, changed_from, sound, what)
        else:
            _, samples = capture.sound_after(self.program.capture_path, since, sound.seconds + SLOW_MS / 1000)
            self.assert_whole(samples, sound, what)
        window.wait_for_labels(expected_labels or sound.labels())
        processes.wait_until(lambda: window.status_label() == "", 10, "the status label to empty")

    def click(self, window, sound, what=None):
        self.audition(window, lambda: window.click_wav(sound.name), sound, what or f"the click on {sound.name}")
        window.wait_for_selected_wavs([sound.name])

    def step(self, window, button, sound, what, **expected):
        self.audition(window, lambda: window.click_at(button), sound, what, **expected)
        window.wait_for_selected_wavs([sound.name])


class SteppingTest(StepCase):
    def test_next_and_previous_play_each_short_sound_whole_and_show_its_header(self):
        for sound in STEPPING:
            self.make(sound)
        window = self.start_slow([s.name for s in STEPPING])
        self.click(window, STEPPING[0])

        steps = [("next to the second", mainwindow.NEXT_BUTTON, 1),
                 ("next to the third", mainwindow.NEXT_BUTTON, 2),
                 ("next to the fourth", mainwindow.NEXT_BUTTON, 3),
                 ("next to the fifth", mainwindow.NEXT_BUTTON, 4),
                 ("next to the last", mainwindow.NEXT_BUTTON, 5),
                 ("previous to the fifth", mainwindow.PREVIOUS_BUTTON, 4),
                 ("previous to the fourth", mainwindow.PREVIOUS_BUTTON, 3),
                 ("next to the fifth again", mainwindow.NEXT_BUTTON, 4)]
        for row, button, index in steps:
            with self.subTest(row):
                self.step(window, button, STEPPING[index], f"{row} ({STEPPING[index].name})")

    def test_first_click_shows_loading_and_sounds_once_its_data_is_there(self):
        first, other = STEPPING[3], STEPPING[1]
        self.make(first)
        self.make(other)
        window = self.start_slow([other.name, first.name])

        self.volume.stall(first.name)
        since = capture.frames(self.program.capture_path)
        window.click_wav(first.name)
        self.volume.wait_for_stalled_call(first.name)
        processes.wait_until(lambda: window.status_label() == "Loading..", 10, '"Loading.." in the status label')
        self.assertIsNone(capture.first_audible(capture.read_left(self.program.capture_path, since)),
                          "a sound before its data was there")

        self.volume.resume()
        _, samples = capture.sound_after(self.program.capture_path, since, first.seconds)
        self.assert_whole(samples, first, "the first click's sound")
        window.wait_for_labels(first.labels())
        processes.wait_until(lambda: window.status_label() == "", 10, "the status label to empty")


class ReadAheadForgottenTest(StepCase):
    def test_a_delete_forgets_what_was_read_ahead(self):
        first, doomed, neighbour = STEPPING[0], STEPPING[1], STEPPING[2]
        for sound in (first, doomed, neighbour):
            self.make(sound)
        window = self.start_slow([first.name, doomed.name, neighbour.name])
        self.volume.record_calls()
        self.click(window, first)
        self.step(window, mainwindow.NEXT_BUTTON, doomed, "next to the file to delete")
        self.volume.wait_for_done_call("read", neighbour.name)

        # Another tone in the same file, size and modification time: nothing but having
        # forgotten what was read ahead can tell the program it changed.
        path = os.path.join(self.fixture, neighbour.name)
        before = os.stat(path)
        retoned = neighbour._replace(hz=1300)
        data = self.bytes_of(retoned)
        self.assertEqual(len(data), before.st_size)
        with open(path, "r+b") as f:
            f.write(data)
        os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
        after = os.stat(path)
        self.assertEqual((after.st_ino, after.st_size, after.st_mtime_ns),
                         (before.st_ino, before.st_size, before.st_mtime_ns))

        window.click_at(mainwindow.DELETE_BUTTON)
        dialogs.message_box(self.program, dialogs.CONFIRM_TITLE)
        self.screen.key("Return")
        window.wait_for_wavs([first.name, neighbour.name], timeout=30)

        self.click(window, first, "the first name after the delete")
        self.step(window, mainwindow.NEXT_BUTTON, retoned, "next to the neighbour of the deleted file")

    def test_a_folder_change_forgets_what_was_read_ahead(self):
        # The same names, formats and sizes in both folders; only the tones differ.
        here = [Sound("a.wav", 400, 44100, 1, "pcm16"), Sound("b.wav", 520, 44100, 1, "pcm16")]
        there = [Sound("a.wav", 700, 44100, 1, "pcm16"), Sound("b.wav", 1300, 44100, 1, "pcm16"),
                 Sound("c.wav", 1000, 48000, 2, "pcm24")]
        for sound in here:
            self.make(sound)
        for sound in there:
            self.make(sound, "there")
        window = self.start_slow([s.name for s in here])
        self.volume.record_calls()
        self.click(window, here[0], "a.wav in the first folder")
        self.volume.wait_for_done_call("read", "b.wav")

        window.click_folder("there")
        window.wait_for_wavs([s.name for s in there], timeout=30)
        self.click(window, there[0], "a.wav in the other folder")
        self.step(window, mainwindow.NEXT_BUTTON, there[1], "next to b.wav in the other folder")

    def test_a_file_changed_from_outside_after_it_was_read_ahead_sounds_as_it_is_now(self):
        start, replaced, rewritten, deleted = STEPPING[0], STEPPING[1], STEPPING[2], STEPPING[3]
        for sound in (start, replaced, rewritten, deleted):
            self.make(sound)
        window = self.start_slow([s.name for s in (start, replaced, rewritten, deleted)])
        self.volume.record_calls()
        self.click(window, start)

        def replace(sound, new):
            # Written aside under a name the list would not show, then renamed over it.
            data = self.bytes_of(new)
            aside = os.path.join(self.fixture, ".aside")
            with open(aside, "wb") as f:
                f.write(data)
            os.replace(aside, os.path.join(self.fixture, sound.name))

        def rewrite(sound, new):
            data = self.bytes_of(new)
            with open(os.path.join(self.fixture, sound.name), "r+b") as f:
                f.truncate(0)
                f.write(data)

        def delete(sound, _):
            os.unlink(os.path.join(self.fixture, sound.name))

        rows = [
            ("replaced by another file", replaced, replace,
             Sound(replaced.name, 1300, 48000, 2, "pcm24", 0.5), None),
            ("rewritten in place, longer and in another format", rewritten, rewrite,
             Sound(rewritten.name, 1500, 96000, 1, "float", 0.4), None),
            ("deleted", deleted, delete, DEFAULT_TONE._replace(name=deleted.name), OPEN_ERROR_LABELS),
        ]
        for row, old, change, new, labels in rows:
            with self.subTest(row):
                self.volume.wait_for_done_call("read", old.name)
                change(old, new)
                self.step(window, mainwindow.NEXT_BUTTON, new, f"next to the file {row}", changed_from=old,
                          expected_labels=labels or new.labels())
