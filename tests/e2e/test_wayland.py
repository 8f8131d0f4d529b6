"""The program as a native Wayland client, on weston nested in the test's X server: what a GNOME
session on Wayland gives it, with the compositor placing the windows and owning the input."""

import os
import subprocess
import sys
import urllib.parse

from harness import capture, config, dialogs, fixtures, mainwindow, pictures, processes
from harness.case import EndToEndTest
from harness.program import MAIN_TITLE
from harness.weston import (APP_ID, OUTPUT_SIZE, WaylandCopyDialog, WaylandMainWindow, WaylandProgram,
                            Weston)

ABOUT_TITLE = "Version Information"
ABOUT_OK_BUTTON = (74, 80, 201, 17)
DROP_TITLE = "e2e drop target"
SILVER = (192, 192, 192)
BLACK = (0, 0, 0)
MAIN_SIZE = (485, 509)
ABOUT_SIZE = (349, 102)
COPY_SIZE = (341, 263)


class WaylandTest(EndToEndTest):
    scale = 1

    def setUp(self):
        super().setUp()
        self.weston = Weston(self.desktop, scale=self.scale)
        self.addCleanup(self.weston.close)
        self.addCleanup(self._print_weston_log_on_failure)

    def start_program(self, folder=None, x_display=False):
        self.program = WaylandProgram(self.weston, config.program, folder or self.fixture, x_display=x_display)
        self.addCleanup(self.program.close)
        self.addCleanup(self._print_log)
        return WaylandMainWindow(self.program)

    def _print_log(self):
        # The program's protocol log is long; what explains a failure is what it wrote itself.
        own = [line for line in self.program.log().splitlines() if not line.startswith("[")]
        if own:
            sys.stderr.write("--- program output ---\n" + "\n".join(own) + "\n--- end ---\n")

    def _print_weston_log_on_failure(self):
        if self.weston.process is not None and self.weston.process.poll() is not None:
            sys.stderr.write(f"--- weston ended with {self.weston.process.returncode} ---\n{self.weston.log()}\n")

    def stacking(self):
        """Titles of the program's windows on weston, topmost first."""
        return [v.title for v in self.weston.toplevels(pid=self.program.pid)]

    def assert_above_main_window(self, title):
        order = self.stacking()
        self.assertIn(title, order)
        self.assertLess(order.index(title), order.index(MAIN_TITLE), f"{title} above the browser window: {order}")

    def assert_designed_size(self, title, size):
        """The client area weston shows, and the size the client told it the window keeps."""
        content = self.program.screen.content(title)
        self.assertEqual((content.width, content.height), size, f"client area of {title} on weston")
        made = self.program.protocol().titled(title)
        self.assertTrue(made, f"no xdg_toplevel titled {title}")
        self.assertEqual((made[-1].min_size, made[-1].max_size), (size, size), f"{title} keeps its size")
        return made[-1]


class WaylandWindowsTest(WaylandTest):
    def test_native_client_at_designed_sizes_with_modal_dialogs_read_by_a_screen_reader(self):
        names = ["bell 880.wav", "kick 220.wav", "ドラム 300.wav"]
        for name, hz in zip(names, (880, 220, 300)):
            fixtures.make_wav(os.path.join(self.fixture, name), hz, seconds=0.3)
        fixtures.make_folder(os.path.join(self.fixture, "dest"))
        # As on a GNOME session: XWayland's display is there too, and the program still talks
        # to the compositor itself.
        window = self.start_program(x_display=True)
        start = os.path.basename(self.fixture)

        with self.subTest("a Wayland client named by its desktop entry, with no X window"):
            main = self.program.protocol().titled(MAIN_TITLE)
            self.assertEqual([t.app_id for t in main], [APP_ID], "app_id the client set")
            self.assertEqual([v.app_id for v in self.weston.toplevels(pid=self.program.pid)], [APP_ID],
                             "app_id weston knows the window by")
            self.assertEqual(self.screen.visible_windows(MAIN_TITLE), [], "no window on the X server")

        with self.subTest("the browser window at its designed size"):
            self.assert_designed_size(MAIN_TITLE, MAIN_SIZE)

        with self.subTest("a screen reader reads the list and the labels"):
            window.wait_for_wavs(names)
            self.assertEqual(window.selected_folders(), [start])
            self.assertEqual(window.folder_names()[-1], "dest")
            self.assertEqual(window.info_labels(), ["", "", ""])
            window.click_wav("ドラム 300.wav")
            window.wait_for_selected_wavs(["ドラム 300.wav"])
            window.wait_for_labels(["サンプル周波数:44100Hz", "ビット数:16bit", "モノラル"])

        with self.subTest("the About box: its size, above the window, modal"):
            window.click_at(mainwindow.BANNER)
            self.program.screen.wait_for_window(ABOUT_TITLE)
            about = self.assert_designed_size(ABOUT_TITLE, ABOUT_SIZE)
            self.assertEqual(about.parent, MAIN_TITLE, "the About box belongs to the browser window")
            texts = [n.name for n in self.program.access.window(ABOUT_TITLE).descendants() if n.role == "label"]
            self.assertIn("Sonabel  Ver1.5", texts)
            self.assert_above_main_window(ABOUT_TITLE)
            ignored = self.click_blocked_window(window, ABOUT_TITLE)
            self.assert_above_main_window(ABOUT_TITLE)
            self.program.screen.click_in(ABOUT_TITLE, *mainwindow.center_of(ABOUT_OK_BUTTON))
            self.program.screen.wait_until_gone(ABOUT_TITLE)
            # The OK came after the blocked click, so that click has been handled by now.
            ignored()

        with self.subTest("the copy dialog: its size, above the window, modal, and it copies"):
            window.click_at(mainwindow.COPY_BUTTON)
            dialog = WaylandCopyDialog(self.program)
            self.assertIn("ドラム 300.wav", dialog.texts())
            made = self.assert_designed_size(dialogs.COPY_TITLE, COPY_SIZE)
            self.assertEqual(made.parent, MAIN_TITLE, "the copy dialog belongs to the browser window")
            self.assert_above_main_window(dialogs.COPY_TITLE)
            self.shot_of_dialog_over_window()
            ignored = self.click_blocked_window(window, dialogs.COPY_TITLE)
            self.assert_above_main_window(dialogs.COPY_TITLE)
            dialog.click_folder(start)
            self.weston.key("Down")
            dialog.wait_for_selected("dest")
            ignored()
            self.weston.key("Return")
            self.program.screen.wait_until_gone(dialogs.COPY_TITLE)
            copied = os.path.join(self.fixture, "dest", "ドラム 300.wav")
            self.assertEqual(fixtures.read(copied), fixtures.read(os.path.join(self.fixture, "ドラム 300.wav")))

        window.click_at(mainwindow.CLOSE_BUTTON)
        self.assertEqual(self.program.wait_for_exit(), 0, "exit status after Close")

    def click_blocked_window(self, window, over):
        """Clicks a control of the browser window that `over` leaves uncovered and that would act
        at once: Close, or a name of the list. Returns the check that nothing happened, to be
        called once a later input to the dialog has been handled."""
        cover = self.weston.toplevels(pid=self.program.pid, title=over)[0].position

        def uncovered(point):
            x, y = point
            return not (cover.x <= x < cover.x + cover.width and cover.y <= y < cover.y + cover.height)

        def click(point):
            presses = self.program.button_presses()
            self.weston.click(*point)
            processes.wait_until(lambda: self.program.button_presses() > presses, 10,
                                 "the press to reach the blocked window")

        content = self.program.screen.content(MAIN_TITLE)
        cx, cy = mainwindow.center_of(mainwindow.CLOSE_BUTTON)
        close = (content.x + cx, content.y + cy)
        if uncovered(close):
            click(close)

            def still_running():
                self.assertIsNone(self.program.process.poll(), "the blocked window ignored Close")
                self.assertTrue(self.weston.toplevels(pid=self.program.pid, title=MAIN_TITLE))
            return still_running
        selected = window.selected_wavs()
        for name in window.wav_names():
            point = window.item_point(window.wav_list(), name)
            if name not in selected and uncovered(point):
                click(point)
                return lambda: self.assertEqual(window.selected_wavs(), selected,
                                                f"the blocked window ignored the click on {name!r}")
        self.fail(f"weston placed {over} over Close and every name")

    def shot_of_dialog_over_window(self):
        """A screenshot of the output as weston composes it, kept for a person to look at; the
        silver surfaces must be where weston shows the windows."""
        os.makedirs(config.screenshots, exist_ok=True)
        path = self.weston.screenshot(os.path.join(config.screenshots, "wayland-copy-dialog.png"))
        self.assertEqual(pictures.size(path), OUTPUT_SIZE)
        dialog = self.program.screen.content(dialogs.COPY_TITLE)
        self.assertEqual(pictures.pixels(path, (dialog.x + 300, dialog.y + 100, 1, 1)), [SILVER],
                         "the dialog's surface is silver")
        main = self.program.screen.content(MAIN_TITLE)
        panel = (main.x + 268, main.y + 479)
        if not (dialog.x <= panel[0] < dialog.x + dialog.width and dialog.y <= panel[1] < dialog.y + dialog.height):
            self.assertEqual(pictures.pixels(path, (*panel, 1, 1)), [BLACK], "the info panel is black")


class WaylandInputTest(WaylandTest):
    NAMES = [("bell 880.wav", 880), ("drum 300.wav", 300), ("kick 220.wav", 220), ("kick 260.wav", 260),
             ("snare 700.wav", 700), ("ベル 990.wav", 990)]

    def test_clicks_arrow_keys_type_to_find_and_drag_out(self):
        # Each tone outlasts the list's typing pause (Qt's 0.4 s), so a letter typed after the
        # sound before has ended starts a search of its own.
        for name, hz in self.NAMES:
            fixtures.make_wav(os.path.join(self.fixture, name), hz, seconds=0.5)
        window = self.start_program()
        window.wait_for_wavs([n for n, _ in self.NAMES])
        tones = dict(self.NAMES)
        path = self.program.capture_path

        with self.subTest("a click on a name plays it"):
            since = capture.frames(path)
            window.click_wav("bell 880.wav")
            _, heard = capture.heard_tone(path, since)
            self.assertAlmostEqual(heard, 880, delta=5)
            window.wait_for_selected_wavs(["bell 880.wav"])

        steps = [
            ("Down plays the next name", "Down", "drum 300.wav"),
            ("k finds the first name with k", "k", "kick 220.wav"),
            ("k again finds the next one", "k", "kick 260.wav"),
            ("s finds the name with s", "s", "snare 700.wav"),
            ("Up plays the name before", "Up", "kick 260.wav"),
        ]
        for row, key, name in steps:
            with self.subTest(row):
                # The sound before ends first, so the next onset is this key's sound.
                capture.wait_for_silence(path)
                since = capture.frames(path)
                self.weston.key(key)
                window.wait_for_selected_wavs([name])
                _, heard = capture.heard_tone(path, since)
                self.assertAlmostEqual(heard, tones[name], delta=5, msg=f"tone after {key}")

        with self.subTest("a name dragged onto another program's window is offered as a copy of its file"):
            target_log = os.path.join(self.desktop.root, "drop-target.log")
            with open(target_log, "wb") as log:
                target = processes.start([config.drop_target], env=self.weston.env(), stdout=log,
                                         stderr=subprocess.STDOUT)
            self.addCleanup(processes.end_group, target)
            drop = processes.wait_until(lambda: next((v.content for v in self.weston.toplevels(title=DROP_TITLE)
                                                      if v.content), None), 20, "the drop target on weston")
            labels = window.info_labels()
            start = window.item_point(window.wav_list(), "ベル 990.wav")
            centre = (drop.x + drop.width // 2, drop.y + drop.height // 2)
            self.weston.drag(start, [(start[0] + 4, start[1]), (start[0] + 24, start[1] + 4), centre,
                                     (centre[0] + 2, centre[1] + 2)])
            line = processes.wait_until(lambda: _drop_line(target_log), 10, "the drop")
            actions, uris = line
            self.assertEqual(actions, 1, "only a copy is offered (Qt::CopyAction)")
            dropped = urllib.parse.unquote_to_bytes(uris.removeprefix(b"file://").removesuffix(b"\r\n"))
            self.assertEqual(dropped, os.fsencode(os.path.join(self.fixture, "ベル 990.wav")))
            self.assertTrue(os.path.isfile(os.path.join(self.fixture, "ベル 990.wav")), "the file stays")
            self.assertEqual(window.selected_wavs(), ["kick 260.wav"], "the drag selected nothing")
            self.assertEqual(window.info_labels(), labels)


def _drop_line(log_path):
    with open(log_path, "rb") as f:
        for line in f.read().splitlines():
            if line.startswith(b"drop "):
                fields = dict(part.split(b"=", 1) for part in line.split()[1:])
                return int(fields[b"actions"]), bytes.fromhex(fields[b"uris"].decode())
    return None


class WaylandScale2Test(WaylandTest):
    scale = 2

    def test_at_scale_2_the_window_draws_twice_as_fine_and_takes_later_launches(self):
        first = os.path.join(self.fixture, "first")
        fixtures.make_wav(os.path.join(first, "one.wav"), 440)
        fixtures.make_wav(os.path.join(self.fixture, "second", "two.wav"), 660)
        fixtures.make_wav(os.path.join(self.fixture, "third", "three.wav"), 770, rate=22050)
        window = self.start_program(first)
        window.wait_for_wavs(["one.wav"])

        with self.subTest("a buffer of twice the size, at buffer scale 2"):
            view = self.program.screen.wait_for_view(MAIN_TITLE)
            content = view.content
            self.assertEqual((content.width, content.height), MAIN_SIZE, "client area in the output's units")
            main = self.program.protocol().titled(MAIN_TITLE)[-1]
            self.assertEqual(main.buffer_scale, 2)
            surface = view.position
            self.assertEqual(main.buffers[-1], (2 * surface.width, 2 * surface.height))
            os.makedirs(config.screenshots, exist_ok=True)
            spots = [((2 * (content.x + dx), 2 * (content.y + dy), 2, 2), colour, f"at {dx},{dy} of the window")
                     for dx, dy, colour in ((120, 460, SILVER), (268, 479, BLACK))]

            def settled_shot():
                # weston fades a new window in: a picture taken during the fade is a shade off.
                shot = self.weston.screenshot(os.path.join(config.screenshots, "wayland-scale-2.png"))
                if all(pictures.pixels(shot, spot) == [colour] * 4 for spot, colour, _ in spots):
                    return shot
                return None

            try:
                shot = processes.wait_until(settled_shot, 10, "the window's colours in a screenshot", interval=0.1)
            except TimeoutError:
                shot = self.weston.screenshot(os.path.join(config.screenshots, "wayland-scale-2.png"))
            self.assertEqual(pictures.size(shot), (2 * OUTPUT_SIZE[0], 2 * OUTPUT_SIZE[1]))
            for spot, colour, where in spots:
                self.assertEqual(pictures.pixels(shot, spot), [colour] * 4, where)

        spellings = [
            ("the socket by name, relative to the runtime folder", self.weston.socket,
             os.path.join(self.fixture, "second"), ["two.wav"], "second"),
            ("the same socket by its absolute path", self.weston.socket_path,
             os.path.join(self.fixture, "third", "three.wav"), ["three.wav"], "third"),
        ]
        for row, display, target, wavs, folder in spellings:
            with self.subTest(f"a later launch with {row} hands its path over and ends with 0"):
                status, log = self.later_launch(display, target)
                self.assertEqual(status, 0, log)
                window.wait_for_wavs(wavs)
                self.assertEqual(window.selected_folders(), [folder])
                windows = self.weston.toplevels(title=MAIN_TITLE)
                self.assertEqual([v.pid for v in windows], [self.program.pid], "one browser window")
        window.wait_for_selected_wavs(["three.wav"])

    def later_launch(self, display, target):
        """Runs the program with `target` on this compositor; returns its exit status and output,
        or fails as soon as it opens a window of its own instead."""
        env = self.weston.env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(self.desktop.root, "later.raw"))
        env["WAYLAND_DISPLAY"] = display
        log_path = os.path.join(self.desktop.root, "later.log")
        with open(log_path, "wb") as log:
            launch = processes.start([config.program, target], env=env, cwd=self.desktop.root, stdout=log,
                                     stderr=subprocess.STDOUT)
        try:
            processes.wait_until(lambda: launch.poll() is not None or self.weston.toplevels(pid=launch.pid), 30,
                                 "the later launch to end or show a window")
            with open(log_path, "rb") as f:
                output = f.read().decode("utf-8", "replace")
            if launch.poll() is None:
                self.fail(f"WAYLAND_DISPLAY={display} opened a second window:\n{output}")
            return launch.returncode, output
        finally:
            processes.end_group(launch)
