"""Opening what the desktop hands the program: "Open With" on a WAV file or a folder through the
installed desktop entry, `sonabel PATH`, and one window that takes the paths of later launches."""

import os
import signal
import subprocess
import time

from harness import capture, fixtures, processes
from harness.case import EndToEndTest
from harness.launch import Installation, LaunchedProgram
from harness.mainwindow import MainWindow
from harness.program import MAIN_TITLE

ERROR_BOX_TITLE = "Sonabel_V1.4"
# "サウンド" in CP932: a folder from an old archive whose name is not UTF-8.
CP932_FOLDER = b"\x83\x54\x83\x45\x83\x93\x83\x68"
CP932_FOLDER_SHOWN = "サウンド"

STEREO_48K = ["サンプル周波数:48000Hz", "ビット数:16bit", "ステレオ"]
MONO_22K = ["サンプル周波数:22050Hz", "ビット数:16bit", "モノラル"]


class OpenTest(EndToEndTest):
    def setUp(self):
        super().setUp()
        self.installation = Installation(self.desktop)

    def launch(self, target):
        """Starts the program as "Open With" does, from a folder that is not the target's."""
        self.program = LaunchedProgram(self.desktop, self.screen, self.installation, target, cwd=self.desktop.root)
        self.addCleanup(self.program.close)
        self.addCleanup(self._print_log)
        return MainWindow(self.program)

    def run_program(self, *args, cwd=None, env=None):
        """The installed program run from a shell and waited for."""
        return subprocess.run([self.installation.program, *args], cwd=cwd or self.fixture,
                              env=env or self.program_env(), capture_output=True, timeout=60)

    def program_env(self, **extra):
        return self.installation.env(self.desktop, QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="disk",
                                     SDL_DISKAUDIOFILE=os.path.join(self.desktop.root, "second.raw"), **extra)

    def assert_one_window(self):
        self.assertEqual(len(self.screen.visible_windows(MAIN_TITLE)), 1, "one browser window")

    def test_open_with_on_a_wav_lists_its_folder_and_plays_and_summarises_it(self):
        folder = os.path.join(self.fixture, "drums")
        fixtures.make_wav(os.path.join(folder, "a 440.wav"), 440)
        fixtures.make_wav(os.path.join(folder, "b 660.wav"), 660, rate=48000, channels=2)
        fixtures.make_wav(os.path.join(folder, "c 880.wav"), 880)
        fixtures.make_folder(os.path.join(folder, "loops"))

        window = self.launch(os.path.join(folder, "b 660.wav"))

        window.wait_for_wavs(["a 440.wav", "b 660.wav", "c 880.wav"])
        self.assertEqual(window.selected_folders(), ["drums"], "the file's folder is the browse folder")
        window.wait_for_selected_wavs(["b 660.wav"])
        window.wait_for_labels(STEREO_48K)
        _, heard = capture.heard_tone(self.program.capture_path, 0)
        self.assertAlmostEqual(heard, 660, delta=5, msg="the file's own tone is heard")
        self.assertEqual(window.status_label(), "", "no 'Loading..' left behind")
        self.assert_one_window()

    def test_open_with_on_a_folder_opens_it_with_nothing_selected(self):
        folder = os.path.join(self.fixture, "pads")
        fixtures.make_wav(os.path.join(folder, "pad.wav"), 300)
        fixtures.make_wav(os.path.join(folder, "swell.WAV"), 350)
        fixtures.make_folder(os.path.join(folder, "more"))

        window = self.launch(folder)

        window.wait_for_wavs(["pad.wav", "swell.WAV"])
        self.assertEqual(window.selected_folders(), ["pads"])
        self.assertEqual(window.folder_names()[-1], "more", "its subfolders are listed")
        self.assertEqual(window.selected_wavs(), [])
        self.assertEqual(window.info_labels(), ["", "", ""])

    def test_later_launches_are_taken_by_the_first_window(self):
        first = os.path.join(self.fixture, "first")
        fixtures.make_wav(os.path.join(first, "one.wav"), 440, rate=48000, channels=2)
        second = os.path.join(os.fsencode(self.fixture), CP932_FOLDER)
        fixtures.make_wav(os.fsdecode(os.path.join(second, b"x.wav")), 500)
        fixtures.make_wav(os.fsdecode(os.path.join(second, b"y.wav")), 1000, rate=22050)
        third = os.path.join(self.fixture, "third")
        fixtures.make_wav(os.path.join(third, "z.wav"), 700)

        window = self.launch(os.path.join(first, "one.wav"))
        window.wait_for_selected_wavs(["one.wav"])
        window.wait_for_labels(STEREO_48K)
        first_pid = self.program.pid
        # Let the first tone end, so the next onset is the next sound.
        start, _ = capture.heard_tone(self.program.capture_path, 0)
        end = start + int(0.6 * capture.DEVICE_RATE)
        processes.wait_until(lambda: capture.frames(self.program.capture_path) >= end, 10, "the tone to end")

        with self.subTest("Open With on a WAV in a non-UTF-8 folder goes there and plays it"):
            since = capture.frames(self.program.capture_path)
            self.program.launch(os.fsdecode(os.path.join(second, b"y.wav")), cwd=self.desktop.root)
            window.wait_for_wavs(["x.wav", "y.wav"])
            self.assertEqual(window.selected_folders(), [CP932_FOLDER_SHOWN])
            window.wait_for_selected_wavs(["y.wav"])
            window.wait_for_labels(MONO_22K)
            _, heard = capture.heard_tone(self.program.capture_path, since)
            self.assertAlmostEqual(heard, 1000, delta=5, msg="the first window plays the new file")
            self.assert_one_window()

        with self.subTest("sonabel FOLDER, relative, ends with 0 once the window is there"):
            result = self.run_program("third")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr, b"")
            # Answered only after the window went there: no waiting needed.
            self.assertEqual(window.wav_names(), ["z.wav"])
            self.assertEqual(window.selected_folders(), ["third"])
            self.assertEqual(window.info_labels(), ["", "", ""])
            self.assert_one_window()

        with self.subTest("the display spelt :N.0 or unix:N is the window's own: handed over within 5 s"):
            number = self.desktop.display.lstrip(":")
            # Each goes elsewhere, so the window's folder shows that it took the path.
            for spelling, folder in ((f":{number}.0", "first"), (f"unix:{number}", "third")):
                started = time.monotonic()
                result = self.run_program(folder, env=self.program_env(DISPLAY=spelling))
                elapsed = time.monotonic() - started
                self.assertEqual(result.returncode, 0, (spelling, result.stderr))
                self.assertEqual(result.stderr, b"", spelling)
                self.assertLess(elapsed, 5, spelling)
                self.assertEqual(window.selected_folders(), [folder], spelling)
                self.assert_one_window()

        with self.subTest("sonabel MISSING: exit 2, the path on stderr, the window's own error box"):
            missing = os.path.join(self.fixture, "gone.wav")
            result = self.run_program(missing)
            self.assertEqual(result.returncode, 2)
            self.assertIn(os.fsencode(missing), result.stderr)
            box, texts = self.message_box(ERROR_BOX_TITLE)
            self.assertTrue(any(missing in text for text in texts), texts)
            self.screen.key("Return")
            self.screen.wait_until_gone(ERROR_BOX_TITLE)
            self.assertEqual(window.wav_names(), ["z.wav"], "the window stays where it was")
            self.assert_one_window()

        with self.subTest("a window that does not answer holds a launch 5 s at most"):
            missing = os.path.join(self.fixture, "still gone.wav")
            os.kill(self.program.pid, signal.SIGSTOP)
            try:
                started = time.monotonic()
                result = self.run_program(missing)
                elapsed = time.monotonic() - started
            finally:
                os.kill(self.program.pid, signal.SIGCONT)
            self.assertEqual(result.returncode, 2)
            lines = result.stderr.splitlines()
            self.assertEqual(len(lines), 1, result.stderr)
            self.assertIn(os.fsencode(missing), lines[0])
            self.assertLess(elapsed, 5)
            # Woken, the window takes the call it missed, and says so in its own box.
            _, texts = self.message_box(ERROR_BOX_TITLE)
            self.assertTrue(any(missing in text for text in texts), texts)
            self.screen.key("Return")
            self.screen.wait_until_gone(ERROR_BOX_TITLE)
            self.assert_one_window()

        self.assertEqual(self.program.pid, first_pid)
        self.assertTrue(self.program.alive(), "the first window's program still runs")

    def message_box(self, title):
        window = self.screen.wait_for_window(title)

        def alert():
            for node in self.program.access.windows():
                if node.role == "alert":
                    return node
            return None

        node = processes.wait_until(alert, 10, f'the alert "{title}"')
        return window, [n.name for n in node.descendants() if n.role == "label" and n.name]

    def test_a_path_that_cannot_be_opened_ends_with_2_and_no_window(self):
        fixtures.make_wav(os.path.join(self.fixture, "notes.txt"), 440)
        rows = [
            ("a missing file", os.path.join(self.fixture, "missing.wav").encode(), b"No such file or directory"),
            ("a missing folder, relative", b"nowhere", b"No such file or directory"),
            ("a non-UTF-8 name, byte for byte", os.fsencode(self.fixture) + b"/\x83\x54.wav",
             b"No such file or directory"),
            ("a file that is no WAV", b"notes.txt", b"not a WAV file"),
        ]
        for row, path, reason in rows:
            with self.subTest(row):
                result = subprocess.run([self.installation.program, path], cwd=self.fixture,
                                        env=self.program_env(), capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 2)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn(b"'" + path + b"'", lines[0])
                self.assertIn(reason, lines[0])
                self.assertEqual(result.stdout, b"")
                self.assertEqual(self.screen.visible_windows(MAIN_TITLE), [], "no window was shown")

        fixtures.make_wav(os.path.join(self.fixture, "here.wav"), 440)
        # As from a console where nothing names a display, and Qt's own choice of platform.
        nothing = self.program_env()
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"):
            nothing.pop(name, None)
        unreachable = f":{int(self.desktop.display.lstrip(':')) + 50}"
        nobody_there = self.program_env(DISPLAY=unreachable)
        rows = [
            ("no display: one line, exit 2", nothing, ["here.wav"], 2, b"",
             b"sonabel: no display to open the window on: DISPLAY and WAYLAND_DISPLAY are not set\n"),
            ("a display no server has: one line naming it, exit 2", nobody_there, ["here.wav"], 2, b"",
             b"sonabel: cannot connect to display '" + unreachable.encode() + b"' ("),
            ("without a display --help still answers", nothing, ["--help"], 0, b"Usage: sonabel [PATH]", b""),
            ("without a display a path that cannot be opened names the path", nothing, ["gone.wav"], 2, b"",
             b"sonabel: cannot open 'gone.wav'"),
        ]
        for row, env, args, status, out, err in rows:
            with self.subTest(row):
                result = subprocess.run([self.installation.program, *args], cwd=self.fixture, env=env,
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stdout.startswith(out) if out else result.stdout == b"", result.stdout)
                self.assertTrue(result.stderr.startswith(err) if err else result.stderr == b"", result.stderr)
                self.assertLessEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertEqual(self.screen.visible_windows(MAIN_TITLE), [], "no window was shown")

    def test_options(self):
        env = self.program_env()
        rows = [
            ("--help prints the usage to stdout", ["--help"], 0, b"Usage: sonabel [PATH]", b""),
            ("--version prints the version to stdout", ["--version"], 0, b"sonabel 1.4.0\n", b""),
            ("an unknown option prints the usage to stderr", ["--frobnicate"], 2, b"",
             b"sonabel: unknown option '--frobnicate'\nUsage: sonabel [PATH]"),
            ("Qt's own options are not taken", ["-platform", "offscreen"], 2, b"",
             b"sonabel: unknown option '-platform'\n"),
        ]
        for row, args, status, out, err in rows:
            with self.subTest(row):
                result = subprocess.run([self.installation.program, *args], cwd=self.fixture, env=env,
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stdout.startswith(out), result.stdout)
                self.assertTrue(result.stderr.startswith(err), result.stderr)
        self.assertEqual(self.screen.visible_windows(MAIN_TITLE), [], "no window was shown")

    def test_without_a_session_bus_every_launch_opens_its_own_window(self):
        fixtures.make_wav(os.path.join(self.fixture, "a.wav"), 440)
        env = self.program_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.desktop.root, "no-bus")
        launches = []
        try:
            for _ in range(2):
                launches.append(processes.start([self.installation.program, "a.wav"], env=env, cwd=self.fixture))
                processes.wait_until(lambda: len(self.screen.visible_windows(MAIN_TITLE)) == len(launches), 20,
                                     f"{len(launches)} browser windows")
            self.assertEqual([p.poll() for p in launches], [None, None], "both keep running")
        finally:
            for process in launches:
                processes.end_group(process)
