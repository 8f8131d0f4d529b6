"""Start-up, the About box and Close, on the real program in a real X server."""

import os

from harness import fixtures, mainwindow
from harness.case import EndToEndTest

ABOUT_TITLE = "Version Information"
ABOUT_OK_BUTTON = (74, 80, 201, 17)

# Stored names on disk, and where each must appear: the list ignores letter case when it
# sorts, shows names as stored, and leaves out what is not a visible regular *.wav file.
LISTED = ["A.WAV", "b.Wav", "kick 01.wav", "x.wav", "ドラム.wav"]
NOT_LISTED_FILES = [".hidden.wav", "notes.txt", "song.wav.bak"]
NOT_LISTED_FOLDERS = ["loops.wav"]


class StartTest(EndToEndTest):
    def make_fixture(self):
        for i, name in enumerate(LISTED):
            fixtures.make_wav(os.path.join(self.fixture, name), 300 + 100 * i)
        for name in NOT_LISTED_FILES:
            fixtures.make_wav(os.path.join(self.fixture, name), 1000)
        for name in NOT_LISTED_FOLDERS:
            fixtures.make_folder(os.path.join(self.fixture, name))

    def test_window_lists_folder_then_about_box_then_close_ends_program(self):
        self.make_fixture()
        window = self.start_program()

        geometry = window.geometry()
        self.assertEqual((geometry.width, geometry.height), (485, 509), "client area of the browser window")
        self.assertEqual(self.screen.property_text(window.window, "_NET_WM_ICON_NAME"), "Sonabel_V1.4",
                         "the title shown on the task bar")

        window.wait_for_wavs(LISTED)
        self.assertEqual(window.selected_wavs(), [], "nothing is selected after start-up")
        self.assertEqual(window.info_labels(), ["", "", ""], "info labels start empty")
        self.assertEqual(window.status_label(), "", "status label starts empty")
        folders = window.folder_names()
        self.assertEqual(window.selected_folders(), [os.path.basename(self.fixture)],
                         "the start folder is the selected folder entry")
        self.assertEqual(folders[-1], "loops.wav", "a subfolder follows the start folder's entry")

        window.click_at(mainwindow.BANNER)
        about = self.screen.wait_for_window(ABOUT_TITLE)
        about_node = self.program.access.window(ABOUT_TITLE)
        texts = [n.name for n in about_node.descendants() if n.role == "label"]
        self.assertIn("Sonabel  Ver1.5", texts)
        self.assertTrue(any(t.startswith("E-mail : ") for t in texts), texts)
        self.assertEqual((self.screen.geometry(about).width, self.screen.geometry(about).height), (349, 102))

        self.screen.click_in(about, *mainwindow.center_of(ABOUT_OK_BUTTON))
        self.screen.wait_until_gone(ABOUT_TITLE)
        # The WAV list has the keyboard focus now: an arrow key selects its first entry and
        # leaves the folder list alone. Whether the window is activated again before or after
        # the key comes (there is no window manager here) must not matter.
        self.screen.key("Down")
        window.wait_for_selected_wavs([LISTED[0]])
        self.assertEqual(window.selected_folders(), [os.path.basename(self.fixture)])

        window.click_at(mainwindow.CLOSE_BUTTON)
        self.assertEqual(self.program.wait_for_exit(), 0, "exit status after Close")
