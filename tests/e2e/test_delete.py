"""Deleting a sound through the real question box."""

import os
import stat

from harness import dialogs, fixtures, mainwindow
from harness.case import EndToEndTest

NAMES = ["keep me.wav", "gone.wav", "locked.wav", "[x] ドラム.wav"]


class DeleteTest(EndToEndTest):
    def test_question_decides_whether_the_file_goes(self):
        for i, name in enumerate(NAMES):
            fixtures.make_wav(os.path.join(self.fixture, name), 400 + 50 * i, seconds=0.2)
        locked = os.path.join(self.fixture, "locked.wav")
        os.chmod(locked, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        window = self.start_program()
        listed = sorted(NAMES, key=str.lower)
        window.wait_for_wavs(listed)

        rows = [
            ("Esc answers Cancel: the file stays", "keep me.wav", "Escape", True, False),
            ("Enter answers OK: the file goes from disk and list", "gone.wav", "Return", False, False),
            ("Enter on a read-only file: the refusal is shown, the file stays", "locked.wav", "Return", True, True),
            ("Brackets in the name stand as they are; Enter deletes", "[x] ドラム.wav", "Return", False, False),
        ]
        for row, name, key, stays, refused in rows:
            with self.subTest(row):
                window.click_wav(name)
                window.wait_for_selected_wavs([name])
                window.click_at(mainwindow.DELETE_BUTTON)
                _, texts = dialogs.message_box(self.program, dialogs.CONFIRM_TITLE)
                self.assertIn(f"[{name}]を削除します", texts)
                self.screen.key(key)
                self.screen.wait_until_gone(dialogs.CONFIRM_TITLE)
                if refused:
                    _, texts = dialogs.message_box(self.program, dialogs.WARNING_TITLE)
                    self.assertIn("削除できません 読取専用ファイルの場合は解除して下さい", texts)
                    self.screen.key("Return")
                    self.screen.wait_until_gone(dialogs.WARNING_TITLE)
                path = os.path.join(self.fixture, name)
                self.assertEqual(os.path.exists(path), stays)
                if not stays:
                    listed.remove(name)
                window.wait_for_wavs(listed)
                self.assertEqual(window.selected_wavs(), [], "nothing selected after the list is re-read")
                self.assertEqual(window.info_labels(), ["", "", ""])
