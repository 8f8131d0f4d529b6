"""The program without a usable sound module beside it: the window lists, selects and
summarises as always, plays nothing, and says once on stderr why."""

import os
import shutil

from harness import config, fixtures, processes
from harness.case import EndToEndTest
from harness.mainwindow import MainWindow
from harness.program import Program

NO_SOUND = "sonabel: no sound: "


class SoundModuleTest(EndToEndTest):
    def start_without_module(self, name, module_bytes):
        """The built program copied to a folder of its own, laid out as the build tree is, with
        nothing or `module_bytes` where it looks for its sound module."""
        root = os.path.join(self.desktop.root, name)
        os.makedirs(os.path.join(root, "bin"))
        os.makedirs(os.path.join(root, "lib", "sonabel"))
        program = os.path.join(root, "bin", "sonabel")
        shutil.copy2(config.program, program)
        if module_bytes is not None:
            with open(os.path.join(root, "lib", "sonabel", "sonabel-sound.so"), "wb") as f:
                f.write(module_bytes)
        self.program = Program(self.desktop, self.screen, program, self.fixture)
        self.addCleanup(self.program.close)
        return MainWindow(self.program)

    def test_without_its_sound_module_the_window_works_silently_and_says_so_once(self):
        rows = [
            ("no module where the program looks", "missing", None),
            ("a module file that is no library", "garbled", b"not a library\n"),
        ]
        fixtures.make_wav(os.path.join(self.fixture, "a 440.wav"), 440, 44100, 1, 0.5, "pcm16")
        fixtures.make_wav(os.path.join(self.fixture, "b 660.wav"), 660, 48000, 2, 0.5, "pcm24")
        for row, name, module_bytes in rows:
            with self.subTest(row):
                window = self.start_without_module(name, module_bytes)
                window.wait_for_wavs(["a 440.wav", "b 660.wav"])

                window.click_wav("a 440.wav")
                window.wait_for_labels(["サンプル周波数:44100Hz", "ビット数:16bit", "モノラル"])
                processes.wait_until(lambda: NO_SOUND in self.program.log(), 10, "the line on stderr")
                window.click_wav("b 660.wav")
                window.wait_for_labels(["サンプル周波数:48000Hz", "ビット数:24bit", "ステレオ"])
                self.assertEqual(window.selected_wavs(), ["b 660.wav"])
                self.assertEqual(window.status_label(), "", "no 'Loading..' left behind")

                said = [line for line in self.program.log().splitlines() if line.startswith(NO_SOUND)]
                self.assertEqual(len(said), 1, f"said once; the program said:\n{self.program.log()}")
                self.assertIn("sonabel-sound.so", said[0], "the line names the module")
                self.assertFalse(os.path.exists(self.program.capture_path),
                                 "no sound device was ever opened")
                self.program.close()
