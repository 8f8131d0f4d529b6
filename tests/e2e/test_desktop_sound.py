"""The program's sound through the desktop's own sound server, as it goes away and comes back.

The program runs as a desktop session starts it, with no SDL_AUDIODRIVER: SDL picks its own
way to the server, which it finds through XDG_RUNTIME_DIR alone. The server is the test's own
PipeWire stack (harness.soundserver: PipeWire, WirePlumber, pipewire-pulse, null sinks), and
what reaches each sink is recorded from the sink's monitor (harness.sinkrecorder).

Each test is one program run through several steps. In every step the click that follows the
server's return must be heard: its own tone, once, on the sink that is the default, nowhere
else. How soon is a goal of the benchmark (bench/desktop/bench_desktop_sound: within a second
of the click); here the bound is one a loaded machine meets, and the delay is printed.
"""

import copy
import os
import subprocess
import sys
import time

from harness import config, fixtures, processes, wmping
from harness.case import EndToEndTest
from harness.mainwindow import CLOSE_BUTTON, MainWindow, center_of
from harness.program import DESKTOP_SOUND, MAIN_TITLE, Program
from harness.soundserver import SoundServer

# (name, frequency, rate, channels, encoding): every name its own tone, so that a sound tells
# which click it answers. 880 Hz is left out: it is the sound of a file that cannot be opened.
TONES = [("a 440.wav", 440, 44100, 1, "pcm16"), ("b 550.wav", 550, 48000, 2, "pcm24"),
         ("c 660.wav", 660, 22050, 1, "u8"), ("d 770.wav", 770, 44100, 2, "pcm16"),
         ("e 990.wav", 990, 96000, 1, "pcm24")]
SUMMARIES = {
    "a 440.wav": ["サンプル周波数:44100Hz", "ビット数:16bit", "モノラル"],
    "b 550.wav": ["サンプル周波数:48000Hz", "ビット数:24bit", "ステレオ"],
}
SECONDS = 0.3
HEARD_WITHIN = 5.0
# After a sound, this much quiet on its sink before the step counts it heard once.
QUIET_AFTER = 0.5
LENGTH_SLACK = 0.06
# Through pipewire-pulse a loaded machine drops part of a sound now and then (a stream that ran
# dry has the late part of its data skipped, seen here as a first sound 64 ms short under
# ctest -j3): the tests ask for most of the tone, and never more than the whole of it, which is
# what a sound played twice would give.
LEAST_HEARD = 0.5 * SECONDS
# Shorter than this is a click of the speaker, not a tone heard again: a stream let go after
# pipewire-pulse was frozen can end with a lone sample or two (1 ms seen under ctest -j4).
# Such blips are printed, and not counted as sounds.
BLIP = 0.02
# The program's own line on why it is silent (platform/sound, app/SoundProxy).
NO_SOUND = "sonabel: no sound"
PING_INTERVAL = 0.05
# As in test_stall: a frozen window misses this by the whole freeze, a loaded machine does not.
LIVE_MS = 1000


class DesktopSoundCase(EndToEndTest):
    # Options of the test's SoundServer (harness.soundserver).
    server_options = {}

    def setUp(self):
        super().setUp()
        self.server = SoundServer(self.desktop, **self.server_options)
        # Cleanups run last first: the program ends before its server, the server before the
        # desktop whose bus and runtime folder it uses.
        self.addCleanup(self.server.close)
        for name, hz, rate, channels, encoding in TONES:
            fixtures.make_wav(os.path.join(self.fixture, name), hz, rate, channels, SECONDS, encoding)
        self._spots = {}

    def start_program_with_desktop_sound(self, sound=DESKTOP_SOUND):
        program = self.program = Program(self.desktop, self.screen, config.program, self.fixture, sound=sound)
        self.addCleanup(program.close)
        # Bound to this run: a test may start the program more than once.
        self.addCleanup(lambda: sys.stderr.write(f"--- program output ---\n{program.log().strip()}\n--- end ---\n"))
        window = MainWindow(self.program)
        window.wait_for_wavs([tone[0] for tone in TONES])
        return window

    def click(self, window, name):
        """Clicks a name in the WAV list; returns the monotonic time just before the press went
        to the X server. The pointer is moved there first, so the time is the press's own."""
        if not self._spots:
            for child in window.wav_list().children():
                x, y, w, h = child.extents
                self._spots[child.name] = (x + min(w // 2, 30), y + h // 2)
        x, y = self._spots[name]
        env = self.desktop.env()
        if self.screen.pointer() != (x, y):
            subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], env=env, check=True, timeout=20)
        sent = time.monotonic()
        subprocess.run(["xdotool", "click", "1"], env=env, check=True, timeout=20)
        return sent

    def assert_heard_once(self, step, recorder, clicked, hz, silent=(), within=HEARD_WITHIN):
        """The click at `clicked` was heard on `recorder`'s sink as its tone, once, within
        `within` seconds; nothing was heard on the `silent` recorders' sinks since."""
        try:
            sound = processes.wait_until(lambda: self.tones(recorder.sounds(after=clicked), quiet=True),
                                         within + 5, f"the {hz} Hz tone on {recorder.sink}", interval=0.02)[0]
        except TimeoutError:
            raise AssertionError(f"{step}: nothing heard on {recorder.sink} after the click;"
                                 f" heard since: {recorder.sounds(after=clicked)}") from None
        delay = sound.onset - clicked
        sys.stderr.write(f"{step}: heard {delay * 1000:.0f} ms after the click, {sound.seconds * 1000:.0f} ms"
                         f" of {SECONDS * 1000:.0f}, {sound.gaps} dropouts\n")
        self.assertLess(delay, within, f"{step}: {sound} came {delay:.2f} s after the click")
        self.assertAlmostEqual(sound.hz, hz, delta=5, msg=f"{step}: the tone heard ({sound})")
        recorder.wait_until_quiet(QUIET_AFTER, timeout=HEARD_WITHIN + 5)
        heard = self.tones(recorder.sounds(after=clicked))
        self.assertEqual(len(heard), 1, f"{step}: heard once; heard {heard}")
        self.assertLessEqual(sound.seconds, SECONDS + LENGTH_SLACK, f"{step}: the tone, no more ({sound})")
        self.assertGreaterEqual(sound.seconds, LEAST_HEARD, f"{step}: most of the tone ({sound})")
        for other in silent:
            other.wait_until_recorded(sound.onset + sound.seconds + QUIET_AFTER)
            self.assertEqual(self.tones(other.sounds(after=clicked)), [], f"{step}: nothing on {other.sink}")
        return sound

    def assert_late_at_most_once(self, heard, hz):
        """A click made while the server could not take it may still sound once the server is
        there (the program keeps a sound a moment for a device being opened), but once at most,
        and as the last click's tone."""
        heard = self.tones(heard)
        self.assertLessEqual(len(heard), 1, f"a click made without a server sounds at most once: {heard}")
        for sound in heard:
            self.assertAlmostEqual(sound.hz, hz, delta=5, msg=f"only the last click's tone: {heard}")

    @staticmethod
    def tones(sounds, quiet=False):
        blips = [s for s in sounds if s.seconds < BLIP]
        if blips and not quiet:
            sys.stderr.write(f"blips, not counted as sounds: {blips}\n")
        # A dropout longer than the recorder's end of a sound splits one tone in two; the parts
        # of a tone heard twice would come to more than the tone itself.
        merged = []
        for sound in (s for s in sounds if s.seconds >= BLIP):
            last = merged[-1] if merged else None
            if (last and abs(sound.hz - last.hz) <= 5 and sound.onset - last.onset < 1.0
                    and last.seconds + sound.seconds <= SECONDS + LENGTH_SLACK):
                last = merged[-1] = copy.copy(last)
                last.seconds += sound.seconds
                last.gaps += sound.gaps + 1
            else:
                merged.append(sound)
        return merged

    def no_sound_lines(self):
        return [line for line in self.program.log().splitlines() if line.startswith(NO_SOUND)]


class DesktopSoundTest(DesktopSoundCase):
    def test_the_click_after_the_server_comes_back_is_heard_once_on_the_default_sink(self):
        self.server.start()
        sink_a = self.server.recorder("sonabel_a")
        self.server.add_sink("sonabel_b")
        sink_b = self.server.recorder("sonabel_b")
        window = self.start_program_with_desktop_sound()

        steps = [
            ("first click on a running server", None, "a 440.wav", 440, sink_a, sink_b),
            ("pipewire-pulse restarted", self.server.restart_pulse, "b 550.wav", 550, sink_a, sink_b),
            ("the whole stack restarted", self.server.restart, "c 660.wav", 660, sink_a, sink_b),
            ("the default sink switched", lambda: self.server.set_default_sink("sonabel_b"),
             "d 770.wav", 770, sink_b, sink_a),
            ("pipewire-pulse restarted on the new default", self.server.restart_pulse, "e 990.wav", 990,
             sink_b, sink_a),
        ]
        for step, change, name, hz, heard_on, silent_on in steps:
            with self.subTest(step):
                if change:
                    change()
                clicked = self.click(window, name)
                self.assert_heard_once(step, heard_on, clicked, hz, silent=[silent_on])
                window.wait_for_selected_wavs([name])
        self.assertEqual(self.no_sound_lines(), [], "a server was there at every click")

    def test_a_click_without_a_server_is_summarised_and_explained_once_and_one_after_it_starts_is_heard(self):
        window = self.start_program_with_desktop_sound()

        for name, labels in SUMMARIES.items():
            self.click(window, name)
            window.wait_for_selected_wavs([name])
            window.wait_for_labels(labels)
            self.assertEqual(window.status_label(), "", "no 'Loading..' left behind")
        processes.wait_until(self.no_sound_lines, 10, f'a line "{NO_SOUND}..." on stderr')

        self.assertEqual(len(self.no_sound_lines()), 1,
                         f"said once for both clicks; the program said:\n{self.program.log()}")

        self.server.start()
        sink_a = self.server.recorder("sonabel_a")
        clicked = self.click(window, "c 660.wav")
        self.assert_heard_once("first click once a server started", sink_a, clicked, 660)
        self.assert_late_at_most_once(sink_a.sounds(before=clicked), 550)

        self.server.stop()
        silent_click = self.click(window, "d 770.wav")
        window.wait_for_selected_wavs(["d 770.wav"])
        self.server.start()
        clicked = self.click(window, "e 990.wav")
        self.assert_heard_once("first click once the whole stack came back", sink_a, clicked, 990)
        self.assert_late_at_most_once(sink_a.sounds(after=silent_click, before=clicked), 770)
        self.assertLessEqual(len(self.no_sound_lines()), 2,
                             f"said at most once an outage; the program said:\n{self.program.log()}")


class FrozenServerTest(DesktopSoundCase):
    def pings(self, seconds):
        pinger = wmping.Pinger(self.desktop.env(), self.program.window, seconds, PING_INTERVAL)
        self.addCleanup(pinger.stop)
        return pinger

    def assert_live(self, step, times):
        worst, median, missing = wmping.summary(times)
        sys.stderr.write(f"{step}: {len(times)} pings, worst {worst:.0f} ms, median {median:.1f} ms\n")
        self.assertEqual(missing, 0, f"{step}: {missing} of {len(times)} pings went unanswered")
        self.assertLess(worst, LIVE_MS, f"{step}: worst ping {worst:.0f} ms, median {median:.1f} ms")

    def test_a_frozen_server_freezes_no_window_and_the_click_after_it_thaws_is_heard(self):
        # The server the program speaks to is the one that hangs: the whole stack under the
        # driver SDL is left to pick (PipeWire's), and pipewire-pulse under PulseAudio's.
        ways = [
            ("the whole stack frozen, the driver SDL picks", DESKTOP_SOUND, self.server.freeze,
             self.server.thaw),
            ("pipewire-pulse frozen, PulseAudio's driver", "pulseaudio", self.server.freeze_pulse,
             self.server.thaw_pulse),
        ]
        self.server.start()
        sink_a = self.server.recorder("sonabel_a")
        for way, sound, freeze, thaw in ways:
            with self.subTest(way):
                window = self.start_program_with_desktop_sound(sound)
                clicked = self.click(window, "a 440.wav")
                self.assert_heard_once(f"{way}: first click", sink_a, clicked, 440)

                freeze()
                pinger = self.pings(2.0)
                frozen_click = self.click(window, "b 550.wav")
                window.wait_for_selected_wavs(["b 550.wav"])
                window.wait_for_labels(SUMMARIES["b 550.wav"])
                self.assert_live(f"{way}: a click while the server is stopped", pinger.times())

                thaw()
                # What the frozen click may still sound comes out now; the next click comes after it.
                sink_a.wait_until_quiet(QUIET_AFTER, timeout=HEARD_WITHIN + 5)
                clicked = self.click(window, "c 660.wav")
                self.assert_heard_once(f"{way}: first click after the thaw", sink_a, clicked, 660)
                self.assert_late_at_most_once(sink_a.sounds(after=frozen_click, before=clicked), 550)

                # Close while the server is stopped again: the window goes at once, and the
                # program ends.
                freeze()
                self.click(window, "d 770.wav")
                window.wait_for_selected_wavs(["d 770.wav"])
                self.screen.click_in(self.program.window, *center_of(CLOSE_BUTTON))
                self.screen.wait_until_gone(MAIN_TITLE, timeout=2)
                self.assertEqual(self.program.wait_for_exit(10), 0)
                thaw()
                sink_a.wait_until_quiet(QUIET_AFTER, timeout=HEARD_WITHIN + 5)
