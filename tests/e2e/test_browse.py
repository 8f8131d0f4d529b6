"""Browsing folders with the keyboard, and playing a sound with a click."""

import os

from harness import capture, fixtures, processes
from harness.case import EndToEndTest

START_FILES = ["top.wav"]
SUB_FILES = ["s1.wav", "s2.wav"]


class BrowseTest(EndToEndTest):
    def test_arrow_keys_in_folder_list_open_folders_and_keep_the_focus(self):
        for name in START_FILES:
            fixtures.make_wav(os.path.join(self.fixture, name), 500)
        for name in SUB_FILES:
            fixtures.make_wav(os.path.join(self.fixture, "sub", name), 600)
        fixtures.make_folder(os.path.join(self.fixture, "zeta"))
        window = self.start_program()
        window.wait_for_wavs(START_FILES)
        start = os.path.basename(self.fixture)

        # A click on the open folder's own entry gives the list the focus and changes nothing.
        window.click_folder(start)
        window.wait_for_wavs(START_FILES)

        steps = [
            ("Down from the start folder opens its first subfolder", "Down", "sub", SUB_FILES),
            ("Up from the subfolder opens the start folder again", "Up", start, START_FILES),
            ("Down again opens the subfolder again", "Down", "sub", SUB_FILES),
        ]
        for row, key, folder, files in steps:
            with self.subTest(row):
                self.screen.key(key)
                window.wait_for_wavs(files)
                self.assertEqual(window.selected_folders(), [folder])
                self.assertEqual(window.info_labels(), ["", "", ""])
                focused = [c.name for c in window.folder_list().children() if c.focused]
                self.assertEqual(focused, [folder], "the folder list keeps the focus")
                self.assertEqual(window.selected_wavs(), [], "nothing selected after a folder change")

    def test_click_on_name_plays_its_tone_and_shows_its_header(self):
        rows = [
            ("660 Hz mono 16-bit at 44.1 kHz", "a 660.wav", 660, 44100, 1, "pcm16",
             ["サンプル周波数:44100Hz", "ビット数:16bit", "モノラル"]),
            ("1000 Hz stereo 24-bit at 48 kHz", "b 1000.wav", 1000, 48000, 2, "pcm24",
             ["サンプル周波数:48000Hz", "ビット数:24bit", "ステレオ"]),
            ("440 Hz mono 8-bit at 22.05 kHz, resampled to the device", "c 440.wav", 440, 22050, 1, "u8",
             ["サンプル周波数:22050Hz", "ビット数:8bit", "モノラル"]),
            ("Japanese name, 330 Hz stereo float at 96 kHz", "ベル 330.wav", 330, 96000, 2, "float",
             ["サンプル周波数:96000Hz", "ビット数:32bit", "ステレオ"]),
        ]
        seconds = 0.5
        for _, name, hz, rate, channels, encoding, _ in rows:
            fixtures.make_wav(os.path.join(self.fixture, name), hz, rate, channels, seconds, encoding)
        window = self.start_program()
        window.wait_for_wavs([r[1] for r in rows])

        for row, name, hz, _, _, _, labels in rows:
            with self.subTest(row):
                since = capture.frames(self.program.capture_path)
                window.click_wav(name)
                start, heard = capture.heard_tone(self.program.capture_path, since)
                self.assertAlmostEqual(heard, hz, delta=5, msg=f"tone heard for {name}")
                window.wait_for_labels(labels)
                self.assertEqual(window.selected_wavs(), [name])
                self.assertEqual(window.status_label(), "", "no 'Loading..' left behind")
                # Let the tone end before the next click, so the next onset is the next sound.
                end = start + int((seconds + 0.1) * capture.DEVICE_RATE)
                processes.wait_until(lambda: capture.frames(self.program.capture_path) >= end, 10,
                                     "the tone to end")

    def test_arrow_keys_in_wav_list_play_each_name_and_show_its_header(self):
        names = [
            ("a 500.wav", 500, 44100, 1, "pcm16", ["サンプル周波数:44100Hz", "ビット数:16bit", "モノラル"]),
            ("b 700.wav", 700, 48000, 2, "pcm24", ["サンプル周波数:48000Hz", "ビット数:24bit", "ステレオ"]),
            ("c 900.wav", 900, 22050, 1, "u8", ["サンプル周波数:22050Hz", "ビット数:8bit", "モノラル"]),
        ]
        seconds = 0.5
        for name, hz, rate, channels, encoding, _ in names:
            fixtures.make_wav(os.path.join(self.fixture, name), hz, rate, channels, seconds, encoding)
        window = self.start_program()
        window.wait_for_wavs([n[0] for n in names])
        window.click_wav(names[0][0])
        window.wait_for_labels(names[0][5])

        steps = [
            ("Down plays the second name", "Down", names[1]),
            ("Down again plays the third", "Down", names[2]),
            ("Up plays the second again", "Up", names[1]),
            ("Home plays the first", "Home", names[0]),
        ]
        for row, key, (name, hz, _, _, _, labels) in steps:
            with self.subTest(row):
                # Let the sound before end, so the next onset is the key's sound.
                capture.wait_for_silence(self.program.capture_path)
                since = capture.frames(self.program.capture_path)
                self.screen.key(key)
                window.wait_for_selected_wavs([name])
                _, heard = capture.heard_tone(self.program.capture_path, since)
                self.assertAlmostEqual(heard, hz, delta=5, msg=f"tone heard after {key}")
                window.wait_for_labels(labels)
                self.assertEqual(window.status_label(), "", "no 'Loading..' left behind")
