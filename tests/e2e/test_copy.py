"""Copying a sound through the real copy dialog, with the keyboard."""

import os

from harness import capture, dialogs, fixtures, mainwindow
from harness.case import EndToEndTest

FILES = {"bell.wav": 880, "kick.wav": 220}


class CopyTest(EndToEndTest):
    def make_fixture(self):
        for name, hz in FILES.items():
            fixtures.make_wav(os.path.join(self.fixture, name), hz, seconds=0.4)
        fixtures.make_folder(os.path.join(self.fixture, "dest"))
        fixtures.make_folder(os.path.join(self.fixture, "other"))

    def open_dialog(self, window, name):
        return dialogs.open_copy_dialog(self.program, window, name)

    def test_enter_copies_into_the_folder_chosen_with_arrow_keys(self):
        self.make_fixture()
        window = self.start_program()
        window.wait_for_wavs(sorted(FILES))
        start = os.path.basename(self.fixture)

        dialog = self.open_dialog(window, "kick.wav")
        dialog.wait_for_selected(start)
        dialog.click_folder(start)
        self.screen.key("Down")
        dialog.wait_for_selected("dest")
        self.screen.key("Return")
        self.screen.wait_until_gone(dialogs.COPY_TITLE)

        copied = os.path.join(self.fixture, "dest", "kick.wav")
        self.assertTrue(os.path.isfile(copied), "the copy is in dest")
        self.assertEqual(fixtures.read(copied), fixtures.read(os.path.join(self.fixture, "kick.wav")))
        self.assertEqual(sorted(os.listdir(os.path.join(self.fixture, "dest"))), ["kick.wav"],
                         "nothing else, no temporary, is left in dest")
        self.assertFalse(os.path.exists(os.path.join(self.fixture, "other", "kick.wav")))

        # The browse folder is the start folder again: its list, its entry, and PLAY plays
        # the selected file from it.
        window.wait_for_wavs(sorted(FILES))
        self.assertEqual(window.selected_folders(), [start])
        since = capture.frames(self.program.capture_path)
        window.click_at(mainwindow.PLAY_BUTTON)
        _, heard = capture.heard_tone(self.program.capture_path, since)
        self.assertAlmostEqual(heard, FILES["kick.wav"], delta=5)

    def test_existing_file_is_replaced_only_after_ok_to_the_question(self):
        self.make_fixture()
        existing = fixtures.make_wav(os.path.join(self.fixture, "dest", "bell.wav"), 330)
        before = fixtures.read(existing)
        window = self.start_program()
        window.wait_for_wavs(sorted(FILES))
        start = os.path.basename(self.fixture)

        dialog = self.open_dialog(window, "bell.wav")
        dialog.click_folder(start)
        self.screen.key("Down")
        dialog.wait_for_selected("dest")

        answers = [
            ("Esc keeps the existing file and the dialog", "Escape", before, True),
            ("Enter replaces it and closes the dialog", "Return", fixtures.read(os.path.join(self.fixture, "bell.wav")),
             False),
        ]
        for row, key, content, dialog_stays in answers:
            with self.subTest(row):
                self.screen.key("Return")
                box, texts = dialogs.message_box(self.program, dialogs.CONFIRM_TITLE)
                self.assertIn("bell.wav 上書きしますか？", texts)
                self.screen.key(key)
                self.screen.wait_until_gone(dialogs.CONFIRM_TITLE)
                if dialog_stays:
                    self.assertEqual(self.screen.visible_windows(dialogs.COPY_TITLE), [dialog.window])
                else:
                    self.screen.wait_until_gone(dialogs.COPY_TITLE)
                self.assertEqual(fixtures.read(existing), content)
