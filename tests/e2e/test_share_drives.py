"""The drive box follows the shares the desktop mounts and unmounts while the window is open,
as a file manager's side bar does: a share mounted from the desktop is offered, an unmounted
one goes, and the entry the box shows stays the folder's own meanwhile. A pick of a share that
went before the box could show it fails as a pick of any volume that went: the error shown,
the folder chain left where it was."""

import os
import shutil
import tempfile

from harness import dialogs, fixtures, processes
from harness.mainwindow import _or_none
from harness.share import LAN_MS, Share, ShareCase

# The exception display's caption and the text of a volume that is not there (I/O code 2).
ERROR_CAPTION = "Sonabel_V1.4"
NOT_FOUND = "ファイルが見つかりません."


class ShareDrivesCase(ShareCase):
    rtt_ms = LAN_MS

    def setUp(self):
        super().setUp()
        fixtures.make_wav(os.path.join(self.fixture, "local.wav"), 440, seconds=0.1)

    def entry_of(self, share):
        """The drive box's entry of a mounted share: its folder, then //server:port/share."""
        folder = self.desktop.gvfs.fuse_folder(share.url)
        self.assertIsNotNone(folder, f"{share.url} is not mounted")
        return f"{folder} {share.url[len('smb:'):].lower()}"

    def drive_box(self):
        def look():
            window = self.program.access.window("Sonabel")
            return next((n for n in window.descendants() if n.role == "combo box"), None)

        return processes.wait_until(lambda: _or_none(look), 10, "the drive box")

    def drive_entries(self):
        def read():
            box = self.drive_box()
            return [item.name for node in box.children() if node.role == "list"
                    for item in node.children()]

        return _or_none(read)

    def shown_drive(self):
        return _or_none(lambda: self.drive_box().name)

    def wait_for_entry(self, entry, present, timeout=15):
        what = f"{entry!r} {'offered' if present else 'gone'} in the drive box"
        try:
            processes.wait_until(lambda: (entry in (self.drive_entries() or [])) == present,
                                 timeout, what)
        except TimeoutError:
            raise AssertionError(f"{what}: the box offers {self.drive_entries()}") from None


class ShareDrivesTest(ShareDrivesCase):
    def test_a_share_mounted_or_unmounted_while_the_window_is_open_comes_and_goes(self):
        window = self.start_program(self.fixture)
        window.wait_for_wavs(["local.wav"])
        self.wait_for_entry(self.entry_of(self.share), True)
        listed = self.shown_drive()
        self.assertTrue(listed and listed in self.drive_entries(), listed)

        served = tempfile.mkdtemp(prefix="sonabel-served-")
        self.addCleanup(shutil.rmtree, served, True)
        with Share(served, self.rtt_ms) as other:
            self.desktop.gvfs.mount(other.url)
            entry = self.entry_of(other)
            self.wait_for_entry(entry, True)
            self.assertEqual(self.shown_drive(), listed, "the box left the listed folder's volume")
            self.assertTrue(self.desktop.gvfs.unmount(other.url))
            self.wait_for_entry(entry, False)
        self.assertEqual(self.shown_drive(), listed)
        self.assertIn(self.entry_of(self.share), self.drive_entries())
        window.wait_for_wavs(["local.wav"])

    def test_a_pick_of_a_share_that_went_fails_as_a_volume_that_went(self):
        window = self.start_program(self.fixture)
        window.wait_for_wavs(["local.wav"])
        entry = self.entry_of(self.share)
        self.wait_for_entry(entry, True)
        listed = self.shown_drive()
        folders = window.folder_names()
        self.assertEqual(self.drive_entries()[-1], entry, "the desktop's shares follow the volumes")

        # The list is dropped down with the share in it; the desktop unmounts it meanwhile.
        self.screen.click(*self.drive_box().center())
        self.assertTrue(self.desktop.gvfs.unmount(self.share.url))
        processes.wait_until(lambda: self.desktop.gvfs.fuse_folder(self.share.url) is None, 10,
                             "the share gone from the desktop")
        self.screen.key("End", "Return")

        _, texts = dialogs.message_box(self.program, ERROR_CAPTION)
        self.assertIn(NOT_FOUND, texts)
        self.screen.key("Return")
        self.screen.wait_until_gone(ERROR_CAPTION)
        self.wait_for_entry(entry, False)
        self.assertEqual(self.shown_drive(), listed)
        self.assertEqual(window.folder_names(), folders)
        window.wait_for_wavs(["local.wav"])
