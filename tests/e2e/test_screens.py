"""Screenshots of the three windows, kept under the build folder for a person to look at,
with the colours that can be told from pixels checked here."""

import os

from harness import config, dialogs, fixtures, mainwindow, pictures
from harness.case import EndToEndTest

SILVER = (192, 192, 192)
BLACK = (0, 0, 0)


def many_names():
    names = [f"kick {i:03d}.wav" for i in range(1, 121)]
    names += [f"ドラム ループ {i}.wav" for i in range(1, 41)]
    names += [f"効果音_爆発_{i:02d}.wav" for i in range(1, 31)]
    names += [f"ピアノ 和音 C{i}.WAV" for i in range(1, 9)]
    names += [f"x{i}.wav" for i in range(1, 61)]
    names += [f"a rather long descriptive name of field recording take {i}.wav" for i in range(1, 21)]
    names += [f"Snare_{i}_hard.Wav" for i in range(1, 31)]
    return names


def is_lime(p):
    return p[1] > 200 and p[0] < 80 and p[2] < 80


def is_red(p):
    return p[0] > 200 and p[1] < 80 and p[2] < 80


class ScreensTest(EndToEndTest):
    def shot(self, window, name):
        os.makedirs(config.screenshots, exist_ok=True)
        path = os.path.join(config.screenshots, name)
        self.screen.screenshot(window, path)
        return path

    def test_screenshots_of_browser_about_box_and_copy_dialog(self):
        names = many_names()
        for name in names:
            fixtures.make_wav(os.path.join(self.fixture, name), 500, seconds=0.05)
        fixtures.make_wav(os.path.join(self.fixture, "ベル 音.wav"), 880, rate=44100, channels=2, seconds=0.3)
        fixtures.make_folder(os.path.join(self.fixture, "dest"))
        fixtures.make_folder(os.path.join(self.fixture, "録音 フォルダ 2"))
        window = self.start_program()
        listed = window.wav_names()
        self.assertEqual(sorted(listed), sorted(names + ["ベル 音.wav"]))

        window.click_wav(listed[0])
        window.wait_for_labels(["サンプル周波数:44100Hz", "ビット数:16bit", "モノラル"])
        browser = self.shot(window.window, "browser.png")
        self.assertEqual(pictures.size(browser), (485, 509))
        self.assertEqual(pictures.pixels(browser, (120, 460, 1, 1)), [SILVER], "window surface is silver")
        self.assertEqual(pictures.pixels(browser, (268, 479, 1, 1)), [BLACK], "info panel is black")
        self.assertGreater(pictures.count(browser, (128, 424, 153, 65), is_lime), 30, "info texts are lime")
        self.assertGreater(pictures.count(browser, (380, 416, 89, 25), is_red), 10, "STOP is written in red")

        # The end of the list: the last columns, with the longest and the Japanese names.
        self.screen.key("End")
        window.wait_for_selected_wavs([listed[-1]])
        self.shot(window.window, "browser-end.png")

        window.click_at(mainwindow.BANNER)
        about = self.screen.wait_for_window("Version Information")
        about_png = self.shot(about, "about.png")
        self.assertEqual(pictures.size(about_png), (349, 102))
        self.screen.click_in(about, *mainwindow.center_of((74, 80, 201, 17)))
        self.screen.wait_until_gone("Version Information")

        # The last name is still selected, and the Copy button takes it.
        window.click_at(mainwindow.COPY_BUTTON)
        dialog = dialogs.CopyDialog(self.program)
        self.assertIn(listed[-1], dialog.texts())
        copy_png = self.shot(dialog.window, "copy-dialog.png")
        self.assertEqual(pictures.size(copy_png), (341, 263))
        self.assertEqual(pictures.pixels(copy_png, (300, 100, 1, 1)), [SILVER], "dialog surface is silver")
        self.screen.key("Escape")
        self.screen.wait_until_gone(dialogs.COPY_TITLE)
